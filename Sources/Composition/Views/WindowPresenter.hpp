#pragma once

#include <QtCore/QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Composition/WindowPresenting.hpp"

class QSettings;
class QWidget;

namespace norvane::Composition::Views {

/// The windows as top-level widgets, one per identifier. Closing a window
/// only hides it. Each window's frame is kept under its frame name in a
/// settings file of its own, outside the support folder, so that moving a
/// window never looks like a configuration change; a window without a kept
/// frame opens centred.
class WindowPresenter final : public WindowPresenting {
public:
    /// Kept frames go to `frameFile` (an INI file).
    explicit WindowPresenter(QString frameFile = defaultFrameFile());
    ~WindowPresenter() override;
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    /// In the user's configuration folder: "<bundle id>/window-frames.ini".
    static QString defaultFrameFile();

    void show(Identifier id, const CoreTypes::LocalizableText& title, CoreTypes::Size size,
              bool isResizable, RootWidgetFactory content) override;
    void showSettings(RootWidgetFactory content) override;
    void showGroups(RootWidgetFactory content) override;
    void close(Identifier id) override;
    [[nodiscard]] bool isOpen(Identifier id) const override;
    [[nodiscard]] std::function<void()> beforeShowingGroups() const override {
        return beforeShowingGroups_;
    }
    void setBeforeShowingGroups(std::function<void()> hook) override {
        beforeShowingGroups_ = std::move(hook);
    }

    /// The kept window, or null.
    [[nodiscard]] QWidget* window(Identifier id) const;

    /// A window as `show` makes it, not placed and not shown.
    static std::unique_ptr<QWidget> makeWindow(const std::string& resolvedTitle,
                                               CoreTypes::Size size, bool isResizable,
                                               const RootWidgetFactory& content);

private:
    class FrameKeeper;

    std::unique_ptr<QSettings> frames_;
    std::unique_ptr<FrameKeeper> keeper_;
    std::map<Identifier, std::unique_ptr<QWidget>> windows_;
    std::function<void()> beforeShowingGroups_;
};

}  // namespace norvane::Composition::Views
