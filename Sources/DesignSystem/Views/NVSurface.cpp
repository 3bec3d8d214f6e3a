/*
 * Paints rounded surfaces, selection tints and focus rings, and builds a panel widget and a
 * selection helper on top of them. The free paint functions take all they need as arguments and
 * leave the painter's state as they found it. NVSurface calls them from its own paint event, while
 * NVSelectionRing only holds two animated levels and relies on its host to call its paint methods.
 * The palette lift at the end is separate: it changes the colours that a card's content passes on
 * to its controls.
 */
#include "DesignSystem/Views/NVSurface.hpp"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "DesignSystem/Views/NVMotionViews.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVShape.hpp"

namespace norvane::DesignSystem::Views {

namespace {

// The floating surface stands in for a blurred material: the window colour,
// mostly opaque, so what lies behind shows through a little.
constexpr qreal kFloatingOpacity = 0.86;

}  // namespace

void paintSurface(QPainter& painter, const QRectF& rect, NVSurfaceStyle style, qreal radius,
                  bool bordered, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fillColor;
    if (const auto token = fill(style)) {
        fillColor = nvColor(*token, palette);
    } else {
        fillColor = nvColor(NVColors::background, palette);
        // Replaces the window colour's alpha rather than scaling it.
        fillColor.setAlphaF(kFloatingOpacity);
    }
    painter.fillPath(nvShape(rect, radius), fillColor);
    painter.restore();
    // Comes after the fill so that the stroke lies on top of it.
    paintSurfaceBorder(painter, rect, style, radius, bordered, palette);
}

void paintSurfaceBorder(QPainter& painter, const QRectF& rect, NVSurfaceStyle style, qreal radius,
                        bool bordered, const QPalette& palette) {
    if (!bordered || !allowsBorder(style)) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(nvColor(NVColors::border, palette), NVMetrics::hairline));
    painter.setBrush(Qt::NoBrush);
    // A stroke centred on the edge of `rect` would lose its outer half to the widget's clip, so
    // the path is inset.
    painter.drawPath(nvInnerStrokeShape(rect, radius, NVMetrics::hairline));
    painter.restore();
}

void paintSelectionFill(QPainter& painter, const QRectF& rect, qreal radius, qreal selected,
                        bool windowActive, const QPalette& palette) {
    // `selected` is a level from 0 to 1, not a flag, so that the tint can fade.
    if (selected <= 0) {
        return;
    }
    QColor color = nvColor(
        windowActive ? NVColors::surfaceSelected : NVColors::surfaceSelectedInactive, palette);
    // At level 0.5 a token alpha of 0.22 becomes 0.11; levels above 1 count as 1.
    color.setAlphaF(color.alphaF() * std::min(selected, 1.0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(nvShape(rect, radius), color);
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, qreal focused,
                    const QPalette& palette) {
    if (focused <= 0) {
        return;
    }
    QColor color = nvColor(NVColors::accent, palette);
    // Only the opacity follows the level; the ring keeps its full width while it fades.
    color.setAlphaF(color.alphaF() * std::min(focused, 1.0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, NVMetrics::selectionStroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(nvInnerStrokeShape(rect, radius, NVMetrics::selectionStroke));
    painter.restore();
}

NVSurface::NVSurface(NVSurfaceStyle style, qreal radius, bool bordered, QWidget* parent)
    : QWidget(parent), style_(style), radius_(radius), bordered_(bordered) {}

void NVSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSurface(painter, rect(), style_, radius_, bordered_, palette());
}

// The layout makes the card the parent of `content`, so the content is destroyed with the card.
NVSurface* nvCard(QWidget* content, qreal radius, QWidget* parent) {
    auto* card = new NVSurface(NVSurfaceStyle::card, radius, true, parent);
    auto* layout = new QVBoxLayout(card);
    const int padding = qRound(NVSpacing::cardPadding);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
    return card;
}

// The host is used without a null check when painting, so it must outlive the use of this object.
NVSelectionRing::NVSelectionRing(QWidget* host, qreal radius) : host_(host), radius_(radius) {}

void NVSelectionRing::setSelected(bool selected, bool animated) {
    // A repeated call with the same state changes nothing, so it neither restarts a running fade
    // nor cuts it short, even when not `animated`.
    if (selected != selected_) {
        selected_ = selected;
        selectedLevel_.animateTo(host_, NVMotion::quick(), selected ? 1.0 : 0.0, animated);
    }
}

void NVSelectionRing::setFocused(bool focused, bool animated) {
    if (focused != focused_) {
        focused_ = focused;
        // Focus has a level of its own, so it can fade in while the selection is still fading out.
        focusedLevel_.animateTo(host_, NVMotion::quick(), focused ? 1.0 : 0.0, animated);
    }
}

// Kept apart from the ring so that the host can paint its content between the two.
void NVSelectionRing::paintFill(QPainter& painter, const QRectF& rect) const {
    paintSelectionFill(painter, rect, radius_, selectedLevel_.value(), host_->isActiveWindow(),
                       host_->palette());
}

void NVSelectionRing::paintRing(QPainter& painter, const QRectF& rect) const {
    paintFocusRing(painter, rect, radius_, focusedLevel_.value(), host_->palette());
}

void nvHardScrollEdge(QAbstractScrollArea*) {}

namespace {

/// Sets the lifted colours on the widget it watches whenever the palette it
/// inherits changes.
class ControlLift final : public QObject {
public:
    using QObject::QObject;

    static void apply(QWidget* content) {
        if (content->parentWidget() == nullptr) {
            return;  // nothing to inherit from yet; a parent change comes
        }
        // Read from the parent, because the content's own palette may already carry the lifted
        // colours, and lightening those again would drift further with each change.
        const QPalette inherited = content->parentWidget()->palette();
        const bool dark = isDark(inherited);
        // The Active group is named so that the result does not depend on whether the window is
        // active.
        const QColor window = inherited.color(QPalette::Active, QPalette::Window);
        const QColor base = dark ? window : inherited.color(QPalette::Active, QPalette::Base);
        // The style draws a control's edge from the window colour, darkened:
        // on a dark card that edge vanishes, so the card's controls take a
        // lighter window colour for their edges.
        const QColor edges = dark ? window.lighter(190) : window;
        // setPalette below sends the content another PaletteChange, which brings the filter back
        // here. The colours then match and the cycle ends. On a dark window of value 40, the edges
        // compared here have value 76.
        if (content->palette().color(QPalette::Base) == base &&
            content->palette().color(QPalette::Window) == edges) {
            return;
        }
        // Roles left unset stay inherited, so text and highlight still follow the parent.
        QPalette lifted;  // only the field and edge colours are the card's own
        // The same colours go into all three groups, so a control keeps them when it is disabled
        // or its window loses focus.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            lifted.setColor(group, QPalette::Base, base);
            lifted.setColor(group, QPalette::Window, edges);
        }
        content->setPalette(lifted);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // ParentChange covers content that had no parent when the lift was first applied.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
            // The cast holds because the filter is installed on widgets only, in
            // liftControlsOnCard.
            apply(static_cast<QWidget*>(watched));
        }
        // The event is only observed; the widget still handles it.
        return false;
    }
};

}  // namespace

void liftControlsOnCard(QWidget* content) {
    // The filter is a child of the content and is destroyed with it.
    content->installEventFilter(new ControlLift(content));
    // Applied once by hand, since content that already has its parent and palette may get no event
    // to trigger the filter.
    ControlLift::apply(content);
}

}  // namespace norvane::DesignSystem::Views
