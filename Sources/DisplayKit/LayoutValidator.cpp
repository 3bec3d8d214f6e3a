/*
 * Checks an arrangement of display frames rule by rule and throws at the first breach. validate
 * fixes the order: the contiguity walk starts from the display at (0,0), so the origin rule must
 * have passed before it runs, and frames with no extent are refused before edges are compared. The
 * frames are only read, and a normal return means that no rule failed.
 */
#include "DisplayKit/LayoutValidator.hpp"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "CoreTypes/Errors/DisplayError.hpp"
#include "DisplayKit/GeometryText.hpp"

namespace norvane::DisplayKit {

using CoreTypes::DisplayError;
using CoreTypes::Rect;

namespace {

bool atOrigin(const Rect& r) {
    return r.origin.x == 0 && r.origin.y == 0;  // -0.0 counts
}

// The comparisons are strict, so frames that only share an edge do not overlap: x spans 0 to 1920
// and 1920 to 3840 fail at 1920 < 1920.
bool overlap(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Edges must coincide exactly and run together over some length; a shared corner is not enough.
// Frames (0, 0, 100, 100) and (100, 100, 50, 50) meet at x = 100 and y = 100, but 100 < 100 fails
// for both spans.
bool neighbours(const Rect& a, const Rect& b) {
    const bool sharedVerticalEdge = (a.minX() == b.maxX() || b.minX() == a.maxX()) &&
                                    a.minY() < b.maxY() && b.minY() < a.maxY();
    const bool sharedHorizontalEdge = (a.minY() == b.maxY() || b.minY() == a.maxY()) &&
                                      a.minX() < b.maxX() && b.minX() < a.maxX();
    return sharedVerticalEdge || sharedHorizontalEdge;
}

}  // namespace

// FrameMap is ordered by display ID, so walking it is the ascending-ID walk
// that keeps reasons independent of how the frames were gathered.

void LayoutValidator::validate(const FrameMap& frames) {
    if (frames.empty()) {
        throw DisplayError::invalidLayout("the arrangement contains no displays");
    }
    validateFrameGeometry(frames);
    validateSingleDisplayAtOrigin(frames);
    validateNoOverlaps(frames);
    validateContiguity(frames);
}

void LayoutValidator::validateFrameGeometry(const FrameMap& frames) {
    for (const auto& [id, frame] : frames) {
        // Sizes are taken by magnitude, as on a standardised rectangle; a NaN
        // size fails, an infinite one passes.
        if (!(std::fabs(frame.size.width) > 0) || !(std::fabs(frame.size.height) > 0)) {
            throw DisplayError::invalidLayout("display " + std::to_string(id) +
                                              " has an empty frame " + GeometryText::rect(frame));
        }
        // Only the existence of a rounded 32-bit coordinate matters here; the rounded value is
        // dropped, and later rules compare the unrounded origin.
        if (!GeometryText::displayCoordinate(frame.origin.x) ||
            !GeometryText::displayCoordinate(frame.origin.y)) {
            throw DisplayError::invalidLayout("display " + std::to_string(id) +
                                              " has an unusable origin " +
                                              GeometryText::point(frame.origin));
        }
    }
}

void LayoutValidator::validateSingleDisplayAtOrigin(const FrameMap& frames) {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, frame] : frames) {
        if (atOrigin(frame)) {
            ids.push_back(id);
        }
    }
    if (ids.empty()) {
        throw DisplayError::invalidLayout("no display at (0,0); the main display must sit there");
    }
    if (ids.size() > 1) {
        throw DisplayError::invalidLayout("displays " + GeometryText::idList(ids) +
                                          " share (0,0); exactly one may");
    }
}

void LayoutValidator::validateNoOverlaps(const FrameMap& frames) {
    // Starting j after i looks at each pair once, lower ID first; with IDs 1, 2 and 3 the order is
    // 1-2, 1-3, 2-3.
    for (auto i = frames.begin(); i != frames.end(); ++i) {
        for (auto j = std::next(i); j != frames.end(); ++j) {
            if (overlap(i->second, j->second)) {
                throw DisplayError::invalidLayout("displays " + std::to_string(i->first) + " and " +
                                                  std::to_string(j->first) + " overlap");
            }
        }
    }
}

void LayoutValidator::validateContiguity(const FrameMap& frames) {
    // The 0 is a placeholder: once validateSingleDisplayAtOrigin has passed, exactly one frame
    // matches and replaces it.
    std::uint32_t start = 0;
    for (const auto& [id, frame] : frames) {
        if (atOrigin(frame)) {
            start = id;
            break;
        }
    }
    std::set<std::uint32_t> visited{start};
    std::vector<std::uint32_t> stack{start};
    while (!stack.empty()) {
        const std::uint32_t current = stack.back();
        stack.pop_back();
        const Rect& a = frames.at(current);
        for (const auto& [id, frame] : frames) {
            if (!visited.contains(id) && neighbours(a, frame)) {
                // Marked when pushed, not when popped, so a display that touches several others
                // enters the stack once.
                visited.insert(id);
                stack.push_back(id);
            }
        }
    }
    // visited holds only IDs from frames, so a smaller count means some display was not reached.
    // With 1 at the origin touching 2, and 3 standing apart, the reason lists [3].
    if (visited.size() < frames.size()) {
        std::vector<std::uint32_t> isolated;
        for (const auto& [id, frame] : frames) {
            if (!visited.contains(id)) {
                isolated.push_back(id);
            }
        }
        throw DisplayError::invalidLayout("layout is not contiguous; isolated displays: " +
                                          GeometryText::idList(isolated));
    }
}

}  // namespace norvane::DisplayKit
