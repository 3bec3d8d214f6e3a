#pragma once

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ExtraDocks/Panel/DockRowModel.hpp"
#include "ExtraDocks/Panel/DockViewGeometry.hpp"
#include "ExtraDocks/Views/DockGlass.hpp"

namespace norvane::DesignSystem::Views {
class NVSurface;
class NVLabel;
}  // namespace norvane::DesignSystem::Views

namespace norvane::ExtraDocks::Views {

class DockView;

/// One tile: the item's icon scaled into t × t. A menu press is left to the
/// view's host, so it never clicks the tile.
class DockTileButton : public QAbstractButton {
public:
    DockTileButton(DockView* view, DockPresentationItem item);

    [[nodiscard]] const DockPresentationItem& item() const { return item_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    DockView* view_;
    DockPresentationItem item_;
};

/// The row of one panel: tiles on a glass, a separator between the apps and
/// the rest, a dot under each running app and the name of the tile under
/// the pointer. Everything is placed at `DockViewGeometry`'s rectangles for
/// the view's width.
class DockView : public QWidget {
public:
    using OpenAction = std::function<void(const DockItem&)>;

    DockView(std::vector<DockPresentationItem> items, DockMetrics metrics, OpenAction open,
             DockGlassEnvironment glassEnvironment, QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<DockPresentationItem>& items() const { return items_; }
    [[nodiscard]] const DockMetrics& metrics() const { return metrics_; }
    [[nodiscard]] DockRowLayout layout() const { return layout_; }
    /// In drawing order: the apps, then the others.
    [[nodiscard]] const std::vector<DockTileButton*>& tiles() const { return tiles_; }
    [[nodiscard]] DockGlass* glass() const { return glass_; }
    [[nodiscard]] QWidget* separator() const { return separator_; }
    /// One per running tile.
    [[nodiscard]] const std::vector<QWidget*>& runningDots() const { return dots_; }
    /// The hover label; hidden while no tile is hovered.
    [[nodiscard]] QWidget* hoverLabel() const;

    [[nodiscard]] const std::optional<std::string>& hoveredID() const { return hoveredID_; }
    /// The pointer entered the tile `id`.
    void hoverEntered(const std::string& id);
    /// The pointer left the tile `id`; a tile that took over keeps its label.
    void hoverLeft(const std::string& id);

    void openItem(const DockItem& item) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void showHoverLabel();

    std::vector<DockPresentationItem> items_;
    DockMetrics metrics_;
    DockRowLayout layout_;
    DockViewGeometry geometry_;
    OpenAction open_;
    std::optional<std::string> hoveredID_;
    DockGlass* glass_ = nullptr;
    QWidget* separator_ = nullptr;
    std::vector<DockTileButton*> tiles_;
    std::vector<QWidget*> dots_;
    std::vector<DockTileButton*> dotOwners_;
    DesignSystem::Views::NVSurface* label_ = nullptr;
    DesignSystem::Views::NVLabel* labelText_ = nullptr;
};

}  // namespace norvane::ExtraDocks::Views
