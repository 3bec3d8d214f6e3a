/*
 * Plays motion tokens as Qt animations, either of a bare number or of a whole widget that appears
 * or disappears. nvAnimation and nvTransition first resolve their token against the Reduce Motion
 * switch, then take length and curve from the two converters at the top. Their players start with
 * DeleteWhenStopped and free themselves, so a pointer kept to one has to be guarded, as `running_`
 * is. NVAnimatedValue builds on nvAnimation, storing each step and repainting its host.
 */
#include "DesignSystem/Views/NVMotionViews.hpp"

#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>
#include <cmath>

namespace norvane::DesignSystem::Views {

QEasingCurve easingCurve(const NVAnimation& animation) {
    switch (animation.curve) {
        case NVAnimation::Curve::easeOut:
            return QEasingCurve(QEasingCurve::OutCubic);
        case NVAnimation::Curve::easeInOut:
            return QEasingCurve(QEasingCurve::InOutCubic);
        case NVAnimation::Curve::spring:
            return QEasingCurve(QEasingCurve::OutQuart);
    }
    // A value that matches no case falls back to ease-in-out.
    return QEasingCurve(QEasingCurve::InOutCubic);
}

int durationMilliseconds(const NVAnimation& animation) {
    // A spring keeps its length in `response`, the other curves in `duration`.
    const double seconds =
        animation.curve == NVAnimation::Curve::spring ? animation.response : animation.duration;
    // Rounded to the nearest millisecond: 0.0126 s gives 13, where a bare cast would give 12.
    return static_cast<int>(std::lround(seconds * 1000.0));
}

QVariantAnimation* nvAnimation(QObject* owner, const NVAnimation& animation, qreal from, qreal to,
                               std::function<void(qreal)> apply) {
    const auto resolved = NVMotion::resolved(animation, NVMotion::reduceMotion());
    if (!resolved) {
        // No resolved animation means no motion: `apply` runs once, before this returns, and the
        // caller gets null.
        apply(to);
        return nullptr;
    }
    auto* player = new QVariantAnimation(owner);
    player->setStartValue(from);
    player->setEndValue(to);
    player->setDuration(durationMilliseconds(*resolved));
    player->setEasingCurve(easingCurve(*resolved));
    // With `owner` as the context object, the steps stop reaching `apply` once the owner is
    // destroyed.
    QObject::connect(player, &QVariantAnimation::valueChanged, owner,
                     [apply = std::move(apply)](const QVariant& value) { apply(value.toReal()); });
    player->start(QAbstractAnimation::DeleteWhenStopped);
    return player;
}

void NVAnimatedValue::animateTo(QWidget* host, const NVAnimation& animation, qreal target,
                                bool animated) {
    // Two players must not write `value_` at once. Stopping leaves it where the old run had come
    // to, and the next run starts there: a run from 0 to 1 stopped at 0.4 and sent back to 0 goes
    // from 0.4 to 0.
    if (running_) {
        running_->stop();
    }
    // The step captures this object while the player belongs to `host`, so this object must stay
    // alive and in place until the player stops.
    const auto apply = [this, host](qreal value) {
        value_ = value;
        host->update();
    };
    if (!animated) {
        apply(target);
        return;
    }
    running_ = nvAnimation(host, animation, value_, target, apply);
}

void nvTransition(QWidget* widget, const NVTransition& transition, bool appearing,
                  std::function<void()> done) {
    const NVTransition resolved = NVMotion::resolved(transition, NVMotion::reduceMotion());
    const NVAnimation timing = NVMotion::standard();
    auto* group = new QParallelAnimationGroup(widget);

    if (resolved.fades) {
        auto* effect = new QGraphicsOpacityEffect(widget);
        // The widget takes ownership of the effect and drops one set earlier.
        widget->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", group);
        fade->setStartValue(appearing ? 0.0 : 1.0);
        fade->setEndValue(appearing ? 1.0 : 0.0);
        fade->setDuration(durationMilliseconds(timing));
        fade->setEasingCurve(easingCurve(timing));
        group->addAnimation(fade);
    }
    if (resolved.moveFrom) {
        // The current position counts as the resting place, so the widget must be laid out before
        // the call. One 40 high at y 100, entering from the top, slides from y 60 to 100.
        const QPoint home = widget->pos();
        QPoint away = home;
        switch (*resolved.moveFrom) {
            case NVTransition::Edge::top:
                away.ry() -= widget->height();
                break;
            case NVTransition::Edge::bottom:
                away.ry() += widget->height();
                break;
            case NVTransition::Edge::leading:
                away.rx() -= widget->width();
                break;
            case NVTransition::Edge::trailing:
                away.rx() += widget->width();
                break;
        }
        auto* slide = new QPropertyAnimation(widget, "pos", group);
        slide->setStartValue(appearing ? away : home);
        slide->setEndValue(appearing ? home : away);
        slide->setDuration(durationMilliseconds(timing));
        slide->setEasingCurve(easingCurve(timing));
        group->addAnimation(slide);
    }
    if (appearing) {
        widget->show();
    }
    QPointer<QWidget> guarded(widget);
    QObject::connect(group, &QAbstractAnimation::finished, widget,
                     [guarded, appearing, done = std::move(done)] {
                         if (guarded) {
                             // Removing the effect also deletes it; otherwise a widget that faded
                             // out would still be at opacity 0 when next shown.
                             guarded->setGraphicsEffect(nullptr);
                             if (!appearing) {
                                 guarded->hide();
                             }
                         }
                         if (done) {
                             done();
                         }
                     });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace norvane::DesignSystem::Views
