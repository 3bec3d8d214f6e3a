#pragma once

#include <functional>

namespace norvane::Composition {

/// What the composition root needs of the group editor's model: whether it
/// holds unsaved edits, a reload of the saved groups, and the hook it calls
/// after it saved groups. Main thread only.
class GroupEditorSeam {
public:
    virtual ~GroupEditorSeam() = default;
    [[nodiscard]] virtual bool isDirty() const = 0;
    virtual void load() = 0;
    virtual void setOnGroupsChanged(std::function<void()> hook) = 0;
};

/// The stand-in while the editor window is not built: never dirty, nothing
/// to load, and it never saves, so the hook is kept but never called.
class InertGroupEditor final : public GroupEditorSeam {
public:
    [[nodiscard]] bool isDirty() const override { return false; }
    void load() override { ++loads_; }
    void setOnGroupsChanged(std::function<void()> hook) override { hook_ = std::move(hook); }

    [[nodiscard]] int loads() const { return loads_; }

private:
    std::function<void()> hook_;
    int loads_ = 0;
};

}  // namespace norvane::Composition
