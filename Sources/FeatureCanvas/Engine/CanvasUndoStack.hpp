#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace norvane::FeatureCanvas {

/// Values to return to, oldest first, and values undone, the next redo
/// last. Holds at most `limit` values to undo.
template <class T>
struct CanvasUndoStack {
    std::vector<T> past{};
    std::vector<T> future{};
    std::size_t limit = 100;

    /// Remembers `value`, the state before a change. The same value twice in
    /// a row is kept once; any record ends what could be redone.
    void record(T value) {
        if (past.empty() || !(past.back() == value)) {
            past.push_back(std::move(value));
            if (past.size() > limit) {
                past.erase(past.begin(),
                           past.begin() + static_cast<std::ptrdiff_t>(past.size() - limit));
            }
        }
        future.clear();
    }

    /// The value to go back to, with `current` kept for redo; none when
    /// there is nothing to undo.
    std::optional<T> undo(T current) {
        if (past.empty()) {
            return std::nullopt;
        }
        T back = std::move(past.back());
        past.pop_back();
        future.push_back(std::move(current));
        return back;
    }

    /// The value undone last, with `current` kept for undo; none when there
    /// is nothing to redo.
    std::optional<T> redo(T current) {
        if (future.empty()) {
            return std::nullopt;
        }
        T forward = std::move(future.back());
        future.pop_back();
        past.push_back(std::move(current));
        return forward;
    }

    /// Forgets both lists; the limit stays.
    void clear() {
        past.clear();
        future.clear();
    }

    [[nodiscard]] bool canUndo() const { return !past.empty(); }
    [[nodiscard]] bool canRedo() const { return !future.empty(); }

    bool operator==(const CanvasUndoStack&) const = default;
};

}  // namespace norvane::FeatureCanvas
