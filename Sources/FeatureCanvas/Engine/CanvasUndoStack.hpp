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
    std::optional<T> undo(T current) { return step(past, future, std::move(current)); }

    /// The value undone last, with `current` kept for undo (the limit is not
    /// applied here: an undo made room for it); none when there is nothing to
    /// redo.
    std::optional<T> redo(T current) { return step(future, past, std::move(current)); }

    /// Forgets both lists; the limit stays.
    void clear() {
        past.clear();
        future.clear();
    }

    [[nodiscard]] bool canUndo() const { return !past.empty(); }
    [[nodiscard]] bool canRedo() const { return !future.empty(); }

    bool operator==(const CanvasUndoStack&) const = default;

private:
    /// Takes the newest value of `from` and leaves `current` on `to`.
    static std::optional<T> step(std::vector<T>& from, std::vector<T>& to, T current) {
        if (from.empty()) {
            return std::nullopt;
        }
        std::optional<T> taken(std::move(from.back()));
        from.pop_back();
        to.push_back(std::move(current));
        return taken;
    }
};

}  // namespace norvane::FeatureCanvas
