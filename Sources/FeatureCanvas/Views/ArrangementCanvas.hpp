#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "CoreTypes/Support/Observable.hpp"
#include "FeatureCanvas/CanvasBinding.hpp"
#include "FeatureCanvas/CanvasModel.hpp"
#include "FeatureCanvas/CanvasStrings.hpp"

class QAccessibleInterface;
class QMenu;
class QPainter;

namespace norvane::DesignSystem::Views {
class NVEmptyState;
class NVErrorBanner;
}  // namespace norvane::DesignSystem::Views

namespace norvane::FeatureCanvas::Views {

class CanvasControlBar;
class CanvasTileView;

/// The canvas on which the group editor arranges its displays: every display
/// a tile at its place, scaled to fit, on a recessed surface. Tiles are
/// selected by a click or Tab, dragged with snapping and guides, nudged with
/// the arrow keys and made main from their star, menu or accessibility
/// action; the bar in the bottom-trailing corner undoes, redoes and fits. A
/// warning banner shows while displays overlap or do not touch.
///
/// The arrangement lives elsewhere, behind a binding: the canvas writes it
/// once after every counted edit and reads it again whenever its owner says
/// it changed. Main thread only.
class ArrangementCanvas : public QWidget {
public:
    ArrangementCanvas(std::vector<CanvasDisplay> displays, CanvasArrangementBinding arrangement,
                      QWidget* parent = nullptr);
    ~ArrangementCanvas() override;

    /// The owner's current display list; the canvas follows it only when it
    /// differs from the last one it was given.
    void setDisplays(std::vector<CanvasDisplay> displays);
    /// The owner's notice that the bound arrangement may have changed; the
    /// canvas reads it and follows it when it differs from the last value
    /// seen. Ignored while the canvas's own write runs.
    void arrangementChanged();
    /// The arrangement now belongs to someone else: what was done before
    /// can no longer be undone or redone.
    void startNewHistory();
    /// Keeps an observation for as long as the canvas lives.
    void keep(CoreTypes::Connection observation);

    [[nodiscard]] const CanvasModel& model() const { return model_; }
    [[nodiscard]] const std::vector<CanvasDisplay>& displays() const { return displays_; }
    /// The tile's place in view points, from the model's transform.
    [[nodiscard]] QRectF tileRect(const CoreTypes::DisplayRef& ref) const;
    /// Where the tile is painted now, moving towards `tileRect`.
    [[nodiscard]] QRectF drawnTileRect(const CoreTypes::DisplayRef& ref) const;
    /// Null for a display without a tile.
    [[nodiscard]] const CanvasTileView* tileView(const CoreTypes::DisplayRef& ref) const;
    /// The display whose tile has keyboard focus inside the canvas.
    [[nodiscard]] std::optional<CoreTypes::DisplayRef> focusedDisplay() const {
        return focusedDisplay_;
    }

    [[nodiscard]] DesignSystem::Views::NVEmptyState* emptyState() const { return emptyState_; }
    /// Null while the arrangement has no issue.
    [[nodiscard]] DesignSystem::Views::NVErrorBanner* banner() const { return banner_; }
    [[nodiscard]] CanvasControlBar* controlBar() const { return controlBar_; }
    /// The open context menu, if any.
    [[nodiscard]] QMenu* contextMenu() const;

    /// The tile's accessible element, made on first use.
    [[nodiscard]] QAccessibleInterface* tileAccessible(const CoreTypes::DisplayRef& ref) const;
    /// The tile's rectangle where it can be seen, in global coordinates;
    /// empty when it cannot.
    [[nodiscard]] QRect tileScreenRect(const CoreTypes::DisplayRef& ref) const;
    /// The topmost tile under `local`, the selected one first.
    [[nodiscard]] std::optional<CoreTypes::DisplayRef> tileAt(QPointF local) const;
    /// The tiles in scene order.
    [[nodiscard]] std::vector<CoreTypes::DisplayRef> tileOrder() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;

private:
    /// Runs `edit` on the model, then brings the tiles, banner and damage in
    /// line with what changed, once, however many properties it touched.
    template <class Edit>
    void perform(Edit&& edit);
    void settle();
    void paintTiles(QPainter& painter, const QRectF& dirty) const;
    void writeBack();
    void follow();
    void showContent();
    void placeOverlays();
    void updateBanner();
    void setFocusedDisplay(std::optional<CoreTypes::DisplayRef> ref);
    void setHovered(std::optional<CoreTypes::DisplayRef> ref);
    void openMenu(const CoreTypes::DisplayRef& ref, QPoint global);
    void repaintTile(const QRectF& rect);
    void damageGuides(const std::vector<SnapGuide>& guides);
    void forgetTile(const CoreTypes::DisplayRef& ref);
    [[nodiscard]] CanvasTileView* view(const CoreTypes::DisplayRef& ref) const;
    /// The tile's painted rectangle limited to what can be drawn: none when
    /// it is not finite or misses the canvas.
    [[nodiscard]] std::optional<QRectF> visibleRect(const QRectF& drawn) const;
    [[nodiscard]] std::unique_ptr<CanvasTileView> makeTile(const CanvasTile& tile);

    std::vector<CanvasDisplay> displays_;
    CanvasArrangementBinding binding_;
    CanvasArrangement lastSeen_;
    CanvasModel model_;
    std::vector<CoreTypes::Connection> observations_;
    CoreTypes::Connection sourceObservation_;

    std::map<CoreTypes::DisplayRef, std::unique_ptr<CanvasTileView>> tiles_;
    mutable std::map<CoreTypes::DisplayRef, unsigned> accessibles_;
    std::optional<CoreTypes::DisplayRef> focusedDisplay_;
    std::optional<CoreTypes::DisplayRef> hovered_;
    std::optional<CoreTypes::DisplayRef> pressed_;
    std::optional<CoreTypes::DisplayRef> starPressed_;
    bool backgroundPressed_ = false;

    // What the edit in progress changed.
    int depth_ = 0;
    bool sceneChanged_ = false;
    bool transformChanged_ = false;
    bool guidesChanged_ = false;
    /// The guides as last drawn, so that a change repaints where they were.
    std::vector<SnapGuide> drawnGuides_;
    bool selectionChanged_ = false;

    // The binding's write in progress, and a display list that came meanwhile.
    bool writing_ = false;
    std::optional<std::vector<CanvasDisplay>> pendingDisplays_;

    DesignSystem::Views::NVEmptyState* emptyState_ = nullptr;
    DesignSystem::Views::NVErrorBanner* banner_ = nullptr;
    std::optional<CanvasArrangementIssue> bannerIssue_;
    CanvasControlBar* controlBar_ = nullptr;
    QPointer<QMenu> menu_;
};

/// The canvas for the group editor: over `source`'s displays and
/// arrangement, following every notice of the source for as long as it
/// lives.
QWidget* makeArrangementCanvas(CanvasSource source, QWidget* parent);

}  // namespace norvane::FeatureCanvas::Views
