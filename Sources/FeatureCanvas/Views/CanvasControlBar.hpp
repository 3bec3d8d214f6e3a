#pragma once

#include <functional>
#include <string_view>

#include "DesignSystem/Views/NVSurface.hpp"
#include "FeatureCanvas/CanvasStrings.hpp"

class QAction;
class QToolButton;

namespace norvane::FeatureCanvas::Views {

/// The canvas's commands on a small floating bar: Undo, Redo and Fit to
/// Window as icon buttons, each with its window-wide shortcut (Ctrl+Z,
/// Ctrl+Shift+Z, Ctrl+0). A disabled command ignores its shortcut as well as
/// clicks. The bar holds no state of its own: presses go to the callbacks,
/// and the owner sets what can be undone and redone.
class CanvasControlBar : public DesignSystem::Views::NVSurface {
public:
    CanvasControlBar(bool canUndo, bool canRedo, std::function<void()> onUndo,
                     std::function<void()> onRedo, std::function<void()> onFit,
                     QWidget* parent = nullptr);

    void setCanUndo(bool canUndo);
    void setCanRedo(bool canRedo);
    [[nodiscard]] bool canUndo() const;
    [[nodiscard]] bool canRedo() const;

    [[nodiscard]] QToolButton* undoButton() const { return undo_.button; }
    [[nodiscard]] QToolButton* redoButton() const { return redo_.button; }
    [[nodiscard]] QToolButton* fitButton() const { return fit_.button; }
    [[nodiscard]] QWidget* divider() const { return divider_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Command {
        CanvasStringKey text;
        std::string_view symbol;
        QAction* action = nullptr;
        QToolButton* button = nullptr;
    };

    void makeButton(Command& command, const QKeySequence& shortcut, std::function<void()> perform);
    void applyTexts();
    void applyIcons();

    Command undo_;
    Command redo_;
    Command fit_;
    QWidget* divider_ = nullptr;
};

}  // namespace norvane::FeatureCanvas::Views
