#pragma once

// Motion tokens as values. The views play them as Qt animations; here they
// are only what to play, plus the process-wide Reduce Motion switch.

#include <optional>

namespace norvane::DesignSystem {

/// What an animation does over time. Durations are in seconds.
struct NVAnimation {
    enum class Curve { easeOut, easeInOut, spring };

    Curve curve = Curve::easeInOut;
    /// How long it runs; a spring runs for its response time.
    double duration = 0;
    /// Spring parameters (zero for the other curves).
    double response = 0;
    double dampingFraction = 0;
    double blendDuration = 0;

    bool operator==(const NVAnimation&) const = default;
};

/// How a view enters and leaves: sliding in from an edge, fading, or both.
struct NVTransition {
    enum class Edge { top, leading, bottom, trailing };

    std::optional<Edge> moveFrom;
    bool fades = false;

    static NVTransition opacity() { return {std::nullopt, true}; }
    static NVTransition move(Edge edge) { return {edge, false}; }
    /// This transition with a fade added.
    [[nodiscard]] NVTransition fading() const { return {moveFrom, true}; }

    bool operator==(const NVTransition&) const = default;
};

struct NVMotion {
    NVMotion() = delete;

    static constexpr double quickDuration = 0.15;
    static constexpr double standardDuration = 0.25;
    static constexpr double deliberateDuration = 0.35;

    static NVAnimation quick() { return {NVAnimation::Curve::easeOut, quickDuration}; }
    static NVAnimation standard() { return {NVAnimation::Curve::easeInOut, standardDuration}; }
    static NVAnimation deliberate() { return {NVAnimation::Curve::easeInOut, deliberateDuration}; }
    static NVAnimation interactive() {
        return {NVAnimation::Curve::spring, 0.28, 0.28, 0.86, 0.25};
    }

    /// No animation while motion is reduced, else `animation` unchanged.
    static std::optional<NVAnimation> resolved(const NVAnimation& animation, bool reduceMotion) {
        if (reduceMotion) {
            return std::nullopt;
        }
        return animation;
    }

    /// A plain fade while motion is reduced, else `transition` unchanged.
    static NVTransition resolved(const NVTransition& transition, bool reduceMotion) {
        return reduceMotion ? NVTransition::opacity() : transition;
    }

    /// The process-wide Reduce Motion switch. It starts as the environment
    /// says (NORVANE_REDUCE_MOTION=1 turns it on) and is read each time
    /// something animates. Thread-safe.
    static bool reduceMotion();
    static void setReduceMotion(bool on);
};

}  // namespace norvane::DesignSystem
