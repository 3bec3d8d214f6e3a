/*
 * Shows displays as tiles that can be dragged, nudged and made main, and keeps the owner's value
 * behind a binding, the model and the tile views in step. Edits to the model run inside perform;
 * the model's observers mostly raise flags, and settle brings tiles, banner, guides and
 * accessibility up to date when the outermost edit ends. A new model revision is written through
 * the binding at once, after which follow reads the owner's value again and passes on whatever
 * differs from the last one seen. Calls from the owner during that write are held back until it is
 * over.
 */
#include "FeatureCanvas/Views/ArrangementCanvas.hpp"

#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVErrorBanner.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "FeatureCanvas/Engine/CanvasLayoutEngine.hpp"
#include "FeatureCanvas/Views/CanvasAccessibility.hpp"
#include "FeatureCanvas/Views/CanvasControlBar.hpp"
#include "FeatureCanvas/Views/CanvasGuideOverlay.hpp"
#include "FeatureCanvas/Views/CanvasTileView.hpp"

namespace norvane::FeatureCanvas::Views {

namespace DS = DesignSystem::Views;
using CoreTypes::DisplayRef;
using DesignSystem::NVColors;
using DesignSystem::NVIcons;
using DesignSystem::NVMetrics;
using DesignSystem::NVMotion;
using DesignSystem::NVRadius;
using DesignSystem::NVSpacing;
using DesignSystem::NVSurfaceStyle;
using DesignSystem::NVTransition;

namespace {

/// Around the banner and the control bar.
constexpr int kOverlayPadding = static_cast<int>(NVSpacing::md);
/// What a repaint of a tile or guide adds around it: the widest stroke.
constexpr qreal kDamagePadding = NVMetrics::selectionStroke;
/// How far past the canvas a tile is still drawn whole; a larger one is cut
/// there, so no painter coordinate grows without bound.
constexpr qreal kDrawReach = 4096;

/// Marks the binding's write in progress for as long as it lives.
class CanvasWriteScope {
public:
    explicit CanvasWriteScope(bool& flag) : flag_(flag) { flag_ = true; }
    // Runs on an exception from the binding as well, so the canvas does not stay deaf to its
    // owner.
    ~CanvasWriteScope() { flag_ = false; }
    CanvasWriteScope(const CanvasWriteScope&) = delete;
    CanvasWriteScope& operator=(const CanvasWriteScope&) = delete;

private:
    bool& flag_;
};

std::optional<CanvasDirection> nudgeDirection(int key) {
    switch (key) {
        case Qt::Key_Up:
            return CanvasDirection::up;
        case Qt::Key_Down:
            return CanvasDirection::down;
        case Qt::Key_Left:
            return CanvasDirection::left;
        case Qt::Key_Right:
            return CanvasDirection::right;
        default:
            // No direction tells keyPressEvent to pass the key on.
            return std::nullopt;
    }
}

bool isFiniteRect(const QRectF& r) {
    // The right and bottom edges are sums of position and size, so testing them also catches a
    // size that is not finite.
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.right()) &&
           std::isfinite(r.bottom());
}

}  // namespace

ArrangementCanvas::ArrangementCanvas(std::vector<CanvasDisplay> displays,
                                     CanvasArrangementBinding arrangement, QWidget* parent)
    : QWidget(parent), displays_(std::move(displays)), binding_(std::move(arrangement)) {
    installCanvasAccessibility();
    // Without tracking, moves arrive only while a button is held, and hovering would not follow
    // the pointer.
    setMouseTracking(true);
    setMinimumHeight(qRound(NVMetrics::canvasMinHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    emptyState_ = new DS::NVEmptyState(CanvasStrings::resource(CanvasStringKey::emptyTitle),
                                       CanvasStrings::resource(CanvasStringKey::emptyMessage),
                                       std::string(NVIcons::arrangement), nullptr, this);
    // Each button's action goes through perform, so that however many model values it changes, the
    // drawing is settled once.
    controlBar_ = new CanvasControlBar(
        false, false, [this] { perform([this] { model_.undo(); }); },
        [this] { perform([this] { model_.redo(); }); },
        [this] { perform([this] { model_.fit(); }); }, this);
    // The bar lies over the tiles: a press on it never reaches one.
    controlBar_->setAttribute(Qt::WA_NoMousePropagation);

    // A change made inside perform only leaves its flag and waits for the outermost call to end;
    // one made outside, at depth 0, settles straight away.
    const auto changed = [this](bool& flag) {
        flag = true;
        if (depth_ == 0) {
            settle();
        }
    };
    observations_.push_back(
        model_.scene.observe([this, changed](const CanvasScene&) { changed(sceneChanged_); }));
    observations_.push_back(model_.transform.observe(
        [this, changed](const CanvasTransform&) { changed(transformChanged_); }));
    observations_.push_back(model_.guides.observe(
        [this, changed](const std::vector<SnapGuide>&) { changed(guidesChanged_); }));
    observations_.push_back(model_.selection.observe(
        [this, changed](const std::optional<DisplayRef>&) { changed(selectionChanged_); }));
    // This one does not wait for settle: the owner gets the new value as soon as the revision is
    // announced.
    observations_.push_back(model_.revision.observe([this](std::int64_t) { writeBack(); }));
    observations_.push_back(
        model_.canUndo.observe([this](bool can) { controlBar_->setCanUndo(can); }));
    observations_.push_back(
        model_.canRedo.observe([this](bool can) { controlBar_->setCanRedo(can); }));

    // Comes after the children and observers exist, since synchronizing makes the observers reach
    // for the control bar and the tiles. A binding without a getter counts as an empty
    // arrangement.
    lastSeen_ = binding_.get ? binding_.get() : CanvasArrangement{};
    perform([this] { model_.synchronize(displays_, lastSeen_); });
    showContent();
}

ArrangementCanvas::~ArrangementCanvas() {
    // Connections go first, so that neither the source nor the model can call into a canvas that
    // is being taken apart.
    sourceObservation_.disconnect();
    observations_.clear();
    if (menu_) {
        // Deleted at once rather than closed, because closing only schedules the deletion.
        delete menu_.data();
    }
    for (const auto& [ref, id] : accessibles_) {
        // Qt keeps registered interfaces in its own cache, and these refer to this canvas, so each
        // must be removed by its id before the canvas is gone.
        QAccessible::deleteAccessibleInterface(id);
    }
    accessibles_.clear();
    tiles_.clear();
}

// MARK: The owner's side

void ArrangementCanvas::setDisplays(std::vector<CanvasDisplay> displays) {
    if (writing_) {
        // Only the latest list is kept while a write runs; follow applies it afterwards.
        pendingDisplays_ = std::move(displays);
        return;
    }
    // An equal list costs nothing, so the owner can pass its displays on each notification without
    // checking for a change first.
    if (displays == displays_) {
        return;
    }
    displays_ = std::move(displays);
    // Reading the binding here means that an arrangementChanged right after this call finds the
    // same value and does nothing.
    lastSeen_ = binding_.get ? binding_.get() : CanvasArrangement{};
    perform([this] { model_.synchronize(displays_, lastSeen_); });
    showContent();
}

void ArrangementCanvas::arrangementChanged() {
    if (writing_) {
        return;  // read once when the write is over
    }
    follow();
}

void ArrangementCanvas::startNewHistory() {
    perform([this] { model_.startNewHistory(); });
}

void ArrangementCanvas::keep(CoreTypes::Connection observation) {
    // Held here so that the observation ends with the canvas, which the destructor sees to.
    sourceObservation_ = std::move(observation);
}

void ArrangementCanvas::writeBack() {
    if (!binding_.set) {
        return;
    }
    // Read outside the write scope, while the owner's value is still whole, as the base for what
    // the model writes.
    const CanvasArrangement stored = binding_.get ? binding_.get() : CanvasArrangement{};
    {
        // The owner may store the origins and the main display one after the
        // other and tell about each; the half-written value is never read.
        CanvasWriteScope writing(writing_);
        binding_.set(model_.writtenArrangement(stored));
    }
    // Must come after the scope has closed: with the flag still raised, setDisplays would put a
    // pending list back instead of applying it. Reading back also picks up a value the owner
    // changed while storing it.
    follow();
}

void ArrangementCanvas::follow() {
    if (pendingDisplays_) {
        auto displays = std::move(*pendingDisplays_);
        // Cleared before the list is used, so that a write started by setDisplays does not find it
        // pending a second time.
        pendingDisplays_.reset();
        if (displays != displays_) {
            setDisplays(std::move(displays));
            // Nothing more to read, since setDisplays has fetched the arrangement itself.
            return;
        }
    }
    CanvasArrangement value = binding_.get ? binding_.get() : CanvasArrangement{};
    // writeBack leaves lastSeen_ alone, so a value just written differs here and the model is
    // synchronized with what the owner really stored.
    if (value == lastSeen_) {
        return;
    }
    // Stored before the model hears of it, so that a follow reached from within synchronize
    // compares equal and stops.
    lastSeen_ = std::move(value);
    perform([this] { model_.synchronize(displays_, lastSeen_); });
}

// MARK: Geometry

QRectF ArrangementCanvas::tileRect(const DisplayRef& ref) const {
    const CanvasTile* tile = model_.scene().tile(ref);
    if (!tile) {
        return {};
    }
    const CanvasTransform& t = model_.transform();
    // Where the tile belongs, which during a motion is not yet where it is drawn. Scale 0.2 and
    // offset (220, 100) put a 1920 × 1080 display at (1512, 0) at (522.4, 100), sized 384 × 216.
    return QRectF(t.offset.x + t.scale * tile->origin.x, t.offset.y + t.scale * tile->origin.y,
                  t.scale * tile->display.pointSize.width,
                  t.scale * tile->display.pointSize.height);
}

QRectF ArrangementCanvas::drawnTileRect(const DisplayRef& ref) const {
    const CanvasTileView* tile = view(ref);
    return tile ? tile->drawnRect() : QRectF();
}

const CanvasTileView* ArrangementCanvas::tileView(const DisplayRef& ref) const {
    return view(ref);
}

CanvasTileView* ArrangementCanvas::view(const DisplayRef& ref) const {
    const auto it = tiles_.find(ref);
    // The canvas keeps ownership, and the pointer ends with the tile when settle drops it; callers
    // look it up again rather than store it.
    return it == tiles_.end() ? nullptr : it->second.get();
}

std::optional<QRectF> ArrangementCanvas::visibleRect(const QRectF& drawn) const {
    // Stored layouts can hold any number, and a view rectangle far away is
    // still finite; neither may reach the painter or an integer.
    if (!isFiniteRect(drawn) || !(drawn.width() > 0) || !(drawn.height() > 0)) {
        return std::nullopt;
    }
    const QRectF canvas(rect());
    if (!drawn.intersects(canvas)) {
        return std::nullopt;
    }
    // Cutting well outside the view keeps the cut edge itself out of sight. A tile from x -10000
    // to 500 becomes -4096 to 500.
    return drawn.intersected(canvas.adjusted(-kDrawReach, -kDrawReach, kDrawReach, kDrawReach));
}

std::vector<DisplayRef> ArrangementCanvas::tileOrder() const {
    std::vector<DisplayRef> order;
    order.reserve(model_.scene().tiles.size());
    for (const auto& tile : model_.scene().tiles) {
        order.push_back(tile.display.ref);
    }
    return order;
}

std::optional<DisplayRef> ArrangementCanvas::tileAt(QPointF local) const {
    if (displays_.empty()) {
        return std::nullopt;
    }
    const auto hit = [&](const DisplayRef& ref) {
        // Tests the rectangle as drawn at this moment, so a press during a motion hits the tile
        // the user sees. The rounded shape leaves the corners outside.
        const CanvasTileView* tile = view(ref);
        const auto visible = tile ? visibleRect(tile->drawnRect()) : std::nullopt;
        return visible && DS::nvShape(*visible, NVRadius::card).contains(local);
    };
    const auto& selection = model_.selection();
    // The selected tile is painted on top of the others, so it is asked first.
    if (selection && hit(*selection)) {
        return selection;
    }
    const auto& tiles = model_.scene().tiles;
    // Later tiles are painted over earlier ones, hence the walk from the back.
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
        if (it->display.ref != selection && hit(it->display.ref)) {
            return it->display.ref;
        }
    }
    return std::nullopt;
}

QRect ArrangementCanvas::tileScreenRect(const DisplayRef& ref) const {
    const CanvasTileView* tile = view(ref);
    const auto visible = tile ? visibleRect(tile->drawnRect()) : std::nullopt;
    if (!visible) {
        return {};
    }
    // Only the part inside the canvas is reported, widened to whole pixels; a tile out of view
    // gives an empty rectangle.
    const QRect shown = visible->intersected(QRectF(rect())).toAlignedRect();
    return QRect(mapToGlobal(shown.topLeft()), shown.size());
}

QSize ArrangementCanvas::sizeHint() const {
    return QSize(480, qRound(NVMetrics::canvasMinHeight));
}

QSize ArrangementCanvas::minimumSizeHint() const {
    return QSize(0, qRound(NVMetrics::canvasMinHeight));
}

// MARK: Keeping the drawing in step

template <class Edit>
void ArrangementCanvas::perform(Edit&& edit) {
    // The count lets edits nest. A callback that starts another perform goes 1, 2, 1, 0, and
    // settle runs only at the final 0 with the flags of both gathered.
    ++depth_;
    edit();
    if (--depth_ == 0) {
        settle();
    }
}

std::unique_ptr<CanvasTileView> ArrangementCanvas::makeTile(const CanvasTile& tile) {
    // Copied because the callbacks outlive the scene's tile, which is replaced with each new
    // scene.
    const DisplayRef ref = tile.display.ref;
    CanvasTileView::Callbacks callbacks;
    callbacks.onSelect = [this, ref] {
        perform([&] { model_.select(ref); });
        // Focus is taken before the display is named, because setFocusedDisplay tells assistive
        // technology only while the canvas has focus. The reason given is neither Tab nor Backtab,
        // so focusInEvent does not pick a tile of its own.
        setFocus(Qt::OtherFocusReason);
        setFocusedDisplay(ref);
    };
    callbacks.onSetMain = [this, ref] { perform([&] { model_.setMain(ref); }); };
    callbacks.onDragBegan = [this, ref] { perform([&] { model_.beginDrag(ref); }); };
    callbacks.onDragChanged = [this, ref](CoreTypes::Size translation) {
        perform([&] { model_.drag(ref, translation); });
    };
    callbacks.onDragEnded = [this] { perform([this] { model_.endDrag(); }); };
    const QRectF place = tileRect(ref);
    return std::make_unique<CanvasTileView>(tile, place.size(), model_.selection() == ref,
                                            std::move(callbacks), this,
                                            [this](const QRectF& r) { repaintTile(r); });
}

void ArrangementCanvas::settle() {
    const bool reshaped = sceneChanged_ || transformChanged_ || selectionChanged_;
    const bool moved = sceneChanged_;
    const bool refit = transformChanged_;
    const bool guides = guidesChanged_;
    const bool selected = selectionChanged_;
    // Noted and cleared before any work, so that a change raised while settling is recorded afresh
    // and a settle nested in this one does not repeat what is already under way.
    sceneChanged_ = transformChanged_ = guidesChanged_ = selectionChanged_ = false;

    const CanvasScene& scene = model_.scene();
    if (reshaped) {
        for (auto it = tiles_.begin(); it != tiles_.end();) {
            if (scene.tile(it->first)) {
                ++it;
                continue;
            }
            // The area must be marked while the view still knows where it was drawn.
            repaintTile(it->second->drawnRect());
            // A copy, since erasing destroys the key that the iterator points to and forgetTile
            // still needs it.
            const DisplayRef gone = it->first;
            it = tiles_.erase(it);
            forgetTile(gone);
        }
        // Tiles follow a new scene along the motion of the moment, together
        // with a refit made with it; a refit alone puts them in place at once.
        std::optional<DesignSystem::NVAnimation> motion;
        if (moved) {
            motion = model_.isDragging() ? NVMotion::interactive() : NVMotion::standard();
        }
        for (const auto& tile : scene.tiles) {
            const DisplayRef& ref = tile.display.ref;
            const QRectF target = tileRect(ref);
            // For a display without a view this creates an empty slot, which is how a new tile is
            // told from one that is to be moved.
            auto& slot = tiles_[ref];
            if (!slot) {
                slot = makeTile(tile);
                // A new tile has no earlier place to travel from, so it appears at its target
                // without motion.
                slot->moveTo(target, std::nullopt);
                continue;
            }
            slot->update(tile, target.size(), model_.selection() == ref);
            slot->moveTo(target, motion);
        }
        if (focusedDisplay_ && !scene.tile(*focusedDisplay_)) {
            focusedDisplay_.reset();
        }
        if (hovered_ && !scene.tile(*hovered_)) {
            hovered_.reset();
        }
        updateBanner();
    }
    if (guides) {
        // The lines drawn before are damaged to erase them, and the new ones to draw them. Both
        // are measured with the current transform; if that has changed too, the full update below
        // covers the places where the old ones stood.
        damageGuides(drawnGuides_);
        drawnGuides_ = model_.guides();
        damageGuides(drawnGuides_);
    }
    if (refit) {
        update();
    }
    if (selected && QAccessible::isActive()) {
        QAccessible::State state;
        // In this event the state names what changed, not its new value. It goes to each
        // registered tile, as both the one that lost the selection and the one that gained it are
        // concerned.
        state.selected = true;
        for (const auto& [ref, id] : accessibles_) {
            QAccessibleStateChangeEvent event(QAccessible::accessibleInterface(id), state);
            QAccessible::updateAccessibility(&event);
        }
    }
    // A tile's description reads where it lies and whether it is main; a
    // reader that keeps what it read hears of each change.
    if (reshaped && QAccessible::isActive()) {
        for (const auto& [ref, id] : accessibles_) {
            if (auto* tile =
                    dynamic_cast<CanvasTileAccessible*>(QAccessible::accessibleInterface(id))) {
                tile->announceChangedTexts();
            }
        }
    }
}

void ArrangementCanvas::showContent() {
    const bool empty = displays_.empty();
    emptyState_->setVisible(empty);
    controlBar_->setVisible(!empty);
    // Tab alone brings focus here by itself; a click gives it through the tile's onSelect, and an
    // empty canvas is skipped.
    setFocusPolicy(empty ? Qt::NoFocus : Qt::TabFocus);
    if (empty) {
        focusedDisplay_.reset();
    }
    updateBanner();
    placeOverlays();
    update();
}

void ArrangementCanvas::placeOverlays() {
    emptyState_->setGeometry(rect());
    const QSize bar = controlBar_->sizeHint();
    // The children have no layout and are placed by hand, so this must run again whenever the
    // canvas, the banner or the content changes. The bar keeps its preferred size in the bottom
    // right corner.
    controlBar_->setGeometry(width() - kOverlayPadding - bar.width(),
                             height() - kOverlayPadding - bar.height(), bar.width(), bar.height());
    if (banner_) {
        // A canvas narrower than both paddings would otherwise give a negative width.
        const int w = std::max(0, width() - 2 * kOverlayPadding);
        const int h = banner_->hasHeightForWidth() ? banner_->heightForWidth(w)
                                                   : banner_->sizeHint().height();
        banner_->setGeometry(kOverlayPadding, kOverlayPadding, w, h);
    }
}

void ArrangementCanvas::updateBanner() {
    const auto issue = displays_.empty() ? std::nullopt : CanvasLayoutEngine::issue(model_.scene());
    // This runs on each reshaping settle, so during a drag it is called again and again; an
    // unchanged issue leaves the banner and its transition alone.
    if (issue == bannerIssue_) {
        return;
    }
    bannerIssue_ = issue;
    const NVTransition transition = NVTransition::move(NVTransition::Edge::top).fading();
    QPointer<DS::NVErrorBanner> previous = banner_;
    // Let go of first, so that placeOverlays no longer lays out a banner that is leaving.
    banner_ = nullptr;
    if (previous) {
        if (issue) {
            // One issue gave way to the other: the new text takes its place.
            previous->hide();
            previous->deleteLater();
        } else if (!isVisible()) {
            previous->hide();
            previous->deleteLater();
        } else {
            // The old banner stays alive until its transition is over. The guarded pointer covers
            // the case that the canvas, its parent, is destroyed before then.
            DS::nvTransition(previous, transition, false, [previous] {
                if (previous) {
                    previous->deleteLater();
                }
            });
        }
    }
    if (!issue) {
        return;
    }
    banner_ = new DS::NVErrorBanner(CanvasStrings::message(*issue), std::nullopt,
                                    DS::NVErrorBanner::Severity::warning, {}, {}, this);
    banner_->setAttribute(Qt::WA_NoMousePropagation);
    // Geometry is set before the banner shows, so that the transition starts from its proper
    // place.
    placeOverlays();
    // A banner that comes while the canvas is off screen is simply there
    // when it shows.
    if (previous || !isVisible()) {
        banner_->show();
    } else {
        DS::nvTransition(banner_, transition, true);
    }
}

// MARK: Damage

void ArrangementCanvas::repaintTile(const QRectF& drawn) {
    const auto visible = visibleRect(drawn);
    if (!visible) {
        return;
    }
    // The stroke may reach past the tile's rectangle, and without this margin a moving tile would
    // leave traces of it behind.
    const QRectF padded =
        visible->adjusted(-kDamagePadding, -kDamagePadding, kDamagePadding, kDamagePadding);
    // Cut to the canvas before rounding, so the conversion to integers stays in range.
    update(padded.intersected(QRectF(rect())).toAlignedRect());
}

void ArrangementCanvas::damageGuides(const std::vector<SnapGuide>& guides) {
    const QRectF canvas(rect());
    for (const auto& guide : guides) {
        if (const auto line =
                CanvasGuideOverlay::visibleSegment(guide, model_.transform(), canvas)) {
            // A guide is a straight line, so its rectangle has no width or no height; the padding
            // gives it an area that can be repainted. Normalizing puts the ends in order first.
            const QRectF around =
                QRectF(line->p1(), line->p2())
                    .normalized()
                    .adjusted(-kDamagePadding, -kDamagePadding, kDamagePadding, kDamagePadding);
            update(around.intersected(canvas).toAlignedRect());
        }
    }
}

void ArrangementCanvas::forgetTile(const DisplayRef& ref) {
    if (const auto it = accessibles_.find(ref); it != accessibles_.end()) {
        QAccessible::deleteAccessibleInterface(it->second);
        accessibles_.erase(it);
    }
    // Any gesture on the vanished tile ends here. A release that follows finds neither a press nor
    // a star press and does nothing.
    for (auto* held : {&hovered_, &pressed_, &starPressed_, &focusedDisplay_}) {
        if (*held == ref) {
            held->reset();
        }
    }
}

// MARK: Painting

void ArrangementCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF canvas(rect());
    DS::paintSurface(painter, canvas, NVSurfaceStyle::recessed, NVRadius::card, false, palette());
    if (!displays_.empty()) {
        painter.save();
        painter.setClipRect(rect());
        // Guides are painted before the tiles, so the opaque backing of the selected tile can
        // cover them.
        CanvasGuideOverlay::paint(painter, model_.guides(), model_.transform(), palette(), canvas);
        paintTiles(painter, QRectF(event->rect()));
        painter.restore();
    }
    // The border goes on last, so that a tile dragged to the edge never
    // covers it.
    DS::paintSurfaceBorder(painter, canvas, NVSurfaceStyle::recessed, NVRadius::card, true,
                           palette());
}

void ArrangementCanvas::paintTiles(QPainter& painter, const QRectF& dirty) const {
    const auto paintTile = [&](const CanvasTileView& tile, bool onTop) {
        // Uses the same padding as repaintTile, so a tile whose stroke alone reaches into the
        // dirty area is painted too.
        const auto visible = visibleRect(tile.drawnRect());
        if (!visible ||
            !visible->adjusted(-kDamagePadding, -kDamagePadding, kDamagePadding, kDamagePadding)
                 .intersects(dirty)) {
            return;
        }
        // The selected tile, the one dragged or nudged, hides what lies
        // under it; the others let the guides show through.
        if (onTop) {
            // Two fills, the background first: if the recessed colour is translucent, what lies
            // below the tile still does not show.
            const QPainterPath shape = DS::nvShape(*visible, NVRadius::card);
            painter.fillPath(shape, DS::nvColor(NVColors::background, palette()));
            painter.fillPath(shape, DS::nvColor(NVColors::surfaceRecessed, palette()));
        }
        tile.paint(painter, *visible, palette());
    };
    const auto& selection = model_.selection();
    for (const auto& tile : model_.scene().tiles) {
        if (tile.display.ref != selection) {
            if (const CanvasTileView* v = view(tile.display.ref)) {
                paintTile(*v, false);
            }
        }
    }
    // Last means on top, and tileAt relies on the same order; the two must be changed together.
    if (selection) {
        if (const CanvasTileView* v = view(*selection)) {
            paintTile(*v, true);
        }
    }
}

void ArrangementCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
    // A change of viewport can bring a new transform, which settle applies to the tiles without
    // motion as long as the scene stays the same.
    perform([this] {
        model_.setViewport({static_cast<double>(width()), static_cast<double>(height())});
    });
}

void ArrangementCanvas::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        update();
    }
    QWidget::changeEvent(event);
}

// MARK: Pointer

void ArrangementCanvas::setHovered(std::optional<DisplayRef> ref) {
    if (ref == hovered_) {
        return;
    }
    if (hovered_) {
        // Looked up by reference because the tile hovered before may be gone by now.
        if (CanvasTileView* tile = view(*hovered_)) {
            tile->setHovering(false);
        }
    }
    hovered_ = std::move(ref);
    if (hovered_) {
        if (CanvasTileView* tile = view(*hovered_)) {
            tile->setHovering(true);
        }
    }
}

void ArrangementCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || displays_.empty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    const QPointF at = event->position();
    const auto ref = tileAt(at);
    setHovered(ref);
    if (!ref) {
        // Only remembered here; the selection is cleared on release, and only if the pointer is
        // still over no tile.
        backgroundPressed_ = true;
        return;
    }
    CanvasTileView* tile = view(*ref);
    // The star's place is known relative to the tile, so the tile's drawn corner is subtracted
    // from the canvas position.
    if (tile->starContains(at - tile->drawnRect().topLeft())) {
        starPressed_ = ref;
        // A press on the star is kept from the tile's gesture, so it can neither select the tile
        // nor start a drag.
        return;
    }
    pressed_ = ref;
    tile->press(event->globalPosition());
}

void ArrangementCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_) {
        if (CanvasTileView* tile = view(*pressed_)) {
            // Moves go to the tile that took the press, even when the pointer has left it or lies
            // over another one.
            tile->move(event->globalPosition());
        } else {
            pressed_.reset();
        }
    }
    setHovered(tileAt(event->position()));
    event->accept();
}

void ArrangementCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const QPointF at = event->position();
    if (const auto ref = std::exchange(starPressed_, std::nullopt)) {
        CanvasTileView* tile = view(*ref);
        // Works like a button: press and release must both fall on the star of the same tile, and
        // sliding off it cancels.
        if (tile && tile->starContains(at - tile->drawnRect().topLeft())) {
            tile->setMain();
        }
        return;
    }
    // Cleared before the tile acts, since release can run callbacks that settle the canvas.
    if (const auto ref = std::exchange(pressed_, std::nullopt)) {
        if (CanvasTileView* tile = view(*ref)) {
            tile->release();
        }
        return;
    }
    // The exchange stands first so that the flag is cleared even when the release falls on a tile.
    if (std::exchange(backgroundPressed_, false) && !tileAt(at)) {
        perform([this] { model_.select(std::nullopt); });
        setFocusedDisplay(std::nullopt);
    }
}

void ArrangementCanvas::leaveEvent(QEvent* event) {
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void ArrangementCanvas::contextMenuEvent(QContextMenuEvent* event) {
    std::optional<DisplayRef> ref;
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        ref = tileAt(event->pos());
    } else {
        // From the keyboard there is no pointer position to go by, so the focused display is used,
        // or else the selected one.
        ref = focusedDisplay_ ? focusedDisplay_ : model_.selection();
        if (ref) {
            const QRect shown = tileScreenRect(*ref);
            if (shown.isEmpty()) {
                // A tile out of view has no sensible place for a menu, and the event is passed on
                // instead.
                ref.reset();
            } else {
                global = shown.center();
            }
        }
    }
    if (!ref) {
        event->ignore();
        return;
    }
    event->accept();
    openMenu(*ref, global);
}

QMenu* ArrangementCanvas::contextMenu() const {
    return menu_.data();
}

void ArrangementCanvas::openMenu(const DisplayRef& ref, QPoint global) {
    const CanvasTileView* tile = view(ref);
    if (!tile) {
        return;
    }
    if (menu_) {
        menu_->close();
    }
    auto* menu = new QMenu(this);
    // The menu deletes itself on closing, and menu_, a guarded pointer, then reads as null.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* setMain = menu->addAction(
        DS::symbolIcon(NVIcons::displayMain, DS::nvColor(NVColors::text, palette())),
        QString::fromStdString(CanvasStrings::text(CanvasStringKey::setAsMain)));
    setMain->setEnabled(!tile->tile().isMain);
    QObject::connect(setMain, &QAction::triggered, this, [this, ref] {
        // The display may have disappeared while the menu was open, so the tile is looked up when
        // the action fires instead of being captured.
        if (const CanvasTileView* target = view(ref)) {
            target->setMain();
        }
    });
    menu_ = menu;
    // Returns at once, unlike exec, which is why the menu lives on the heap.
    menu->popup(global);
}

bool ArrangementCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto ref = tileAt(help->pos());
        const CanvasTileView* tile = ref ? view(*ref) : nullptr;
        const QPointF corner = tile ? tile->drawnRect().topLeft() : QPointF();
        if (tile && tile->starContains(QPointF(help->pos()) - corner)) {
            // Brought from tile into canvas coordinates. Qt hides the tip when the pointer leaves
            // this rectangle.
            const QRectF star = tile->face(tile->drawnRect().size()).star.translated(corner);
            QToolTip::showText(
                help->globalPos(),
                QString::fromStdString(CanvasStrings::text(CanvasStringKey::setAsMain)), this,
                star.toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

// MARK: Keys and focus

void ArrangementCanvas::keyPressEvent(QKeyEvent* event) {
    const auto direction = nudgeDirection(event->key());
    if (!direction) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Without a selection the arrow belongs to whoever holds the canvas.
    if (displays_.empty() || !model_.selection()) {
        // Ignored events travel on to the parent widget, so a scrolling parent can still use the
        // arrows.
        event->ignore();
        return;
    }
    const bool coarse = event->modifiers().testFlag(Qt::ShiftModifier);
    perform([&] { model_.nudge(*direction, coarse); });
    event->accept();
}

void ArrangementCanvas::setFocusedDisplay(std::optional<DisplayRef> ref) {
    if (ref == focusedDisplay_) {
        return;
    }
    focusedDisplay_ = std::move(ref);
    if (focusedDisplay_) {
        // Copied, because selecting can settle the canvas and reset focusedDisplay_ before the
        // announcement below.
        const DisplayRef focused = *focusedDisplay_;
        perform([&] { model_.select(focused); });
        if (hasFocus() && QAccessible::isActive()) {
            if (QAccessibleInterface* tile = tileAccessible(focused)) {
                QAccessibleEvent moved(tile, QAccessible::Focus);
                QAccessible::updateAccessibility(&moved);
            }
        }
    }
}

void ArrangementCanvas::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const auto order = tileOrder();
    if (order.empty()) {
        return;
    }
    // Tab enters at the first tile and Shift+Tab at the last. Other reasons, such as a click,
    // leave the choice to whoever set the focus.
    if (event->reason() == Qt::TabFocusReason) {
        setFocusedDisplay(order.front());
    } else if (event->reason() == Qt::BacktabFocusReason) {
        setFocusedDisplay(order.back());
    }
}

void ArrangementCanvas::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // A menu or another window takes focus only for a while; anything else
    // leaves the canvas, and the selection stays.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        // Reset directly, without going through the model, so nothing is selected or deselected.
        focusedDisplay_.reset();
    }
}

bool ArrangementCanvas::focusNextPrevChild(bool next) {
    const auto order = tileOrder();
    if (!hasFocus() || order.empty()) {
        return QWidget::focusNextPrevChild(next);
    }
    // No focused tile, or one missing from the order, counts as -1 and makes the next step start
    // at an end.
    std::ptrdiff_t index = -1;
    if (focusedDisplay_) {
        const auto it = std::find(order.begin(), order.end(), *focusedDisplay_);
        index = it == order.end() ? -1 : it - order.begin();
    }
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    // With three tiles and the last focused, Tab gives 3, which is out of range, so focus leaves
    // the canvas; Shift+Tab gives 1. From the first tile, Shift+Tab gives -1 and leaves as well.
    const std::ptrdiff_t target = index < 0 ? (next ? 0 : count - 1) : index + (next ? 1 : -1);
    if (target >= 0 && target < count) {
        setFocusedDisplay(order[static_cast<std::size_t>(target)]);
        return true;
    }
    // Cleared on the way out so that the next entry starts from an end again.
    focusedDisplay_.reset();
    return QWidget::focusNextPrevChild(next);
}

// MARK: Accessibility

QAccessibleInterface* ArrangementCanvas::tileAccessible(const DisplayRef& ref) const {
    if (!view(ref)) {
        return nullptr;
    }
    // One interface per display, made on first request and then reused, so a reader meets the same
    // object each time.
    if (const auto it = accessibles_.find(ref); it != accessibles_.end()) {
        return QAccessible::accessibleInterface(it->second);
    }
    auto* tile = new CanvasTileAccessible(const_cast<ArrangementCanvas*>(this), ref);
    // Registering hands the interface to Qt. The id is kept because forgetTile and the destructor
    // remove it by that.
    accessibles_.emplace(ref, QAccessible::registerAccessibleInterface(tile));
    return tile;
}

// MARK: The editor's canvas

QWidget* makeArrangementCanvas(CanvasSource source, QWidget* parent) {
    auto displays = source.displays ? source.displays() : std::vector<CanvasDisplay>{};
    auto* canvas =
        new ArrangementCanvas(std::move(displays), std::move(source.arrangement), parent);
    if (source.observe) {
        auto owner = std::move(source.owner);
        // Shared: the source may keep several copies of the callback.
        auto shown =
            std::make_shared<std::optional<CoreTypes::Uuid>>(owner ? owner() : std::nullopt);
        // The callback holds a plain pointer to the canvas, which is sound because keep ties the
        // observation to the canvas, whose destructor disconnects it.
        canvas->keep(source.observe([canvas, current = std::move(source.displays), owner, shown] {
            if (owner) {
                if (auto now = owner(); now != *shown) {
                    *shown = std::move(now);
                    // Comes before the new displays and arrangement are taken in, so the new
                    // owner's values meet a history that has already been restarted.
                    canvas->startNewHistory();
                }
            }
            // Displays go first, so that the arrangement is read against the new list. If the list
            // did change, the binding has been read already and the next call finds nothing new.
            canvas->setDisplays(current ? current() : std::vector<CanvasDisplay>{});
            canvas->arrangementChanged();
        }));
    }
    return canvas;
}

}  // namespace norvane::FeatureCanvas::Views
