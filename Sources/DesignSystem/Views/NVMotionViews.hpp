#pragma once

// Motion tokens played as Qt animations. Both helpers read the Reduce Motion
// switch each time they run.

#include <QtCore/QEasingCurve>
#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <functional>

#include "DesignSystem/Tokens/NVMotion.hpp"

class QWidget;

namespace norvane::DesignSystem::Views {

/// The Qt curve for an animation token; a spring eases out over its response.
QEasingCurve easingCurve(const NVAnimation& animation);
/// Milliseconds.
int durationMilliseconds(const NVAnimation& animation);

/// Animates a number from `from` to `to`, calling `apply` on each step; the
/// animation belongs to `owner` and stops with it. With motion reduced it
/// applies `to` at once and returns null.
QVariantAnimation* nvAnimation(QObject* owner, const NVAnimation& animation, qreal from, qreal to,
                               std::function<void(qreal)> apply);

/// A number a widget paints with, animated towards each new target. A new
/// target stops the animation still running towards the old one.
class NVAnimatedValue {
public:
    explicit NVAnimatedValue(qreal value) : value_(value) {}

    [[nodiscard]] qreal value() const { return value_; }
    /// Moves to `target` with `animation` (at once when not `animated` or
    /// while motion is reduced), repainting `host` at each step.
    void animateTo(QWidget* host, const NVAnimation& animation, qreal target, bool animated = true);

private:
    qreal value_;
    QPointer<QVariantAnimation> running_;
};

/// Shows (`appearing`) or hides `widget` with the transition: sliding in
/// from or out to an edge, fading, or both, over the standard duration. With
/// motion reduced it fades instead. `done` runs at the end (after hiding the
/// widget when it disappears).
void nvTransition(QWidget* widget, const NVTransition& transition, bool appearing,
                  std::function<void()> done = {});

}  // namespace norvane::DesignSystem::Views
