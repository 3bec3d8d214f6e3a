#pragma once

#include <QtCore/QObject>
#include <QtCore/Qt>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "Automation/Hotkeys/KeyDownMonitoring.hpp"

namespace norvane::Automation::Views {

/// The stored key code of a Qt key: the key's position on the US layout
/// (shifted symbols included, so ⇧1 is the 1 key), the named keys of the
/// shortcut formatter, and with the keypad modifier the keypad's own keys.
/// Nothing for keys without one (modifier keys alone among them).
std::optional<std::uint16_t> storedKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);

/// The framework's flags for Qt modifiers. Ctrl is the Command key, Meta
/// the Control key, Alt the Option key.
ModifierFlags modifierFlags(Qt::KeyboardModifiers modifiers);

/// Key-down monitors as an event filter on the application. While one is
/// installed, every key press and shortcut override of the app is swallowed
/// (so no field, button or shortcut sees it) and each press with a stored
/// key code goes to the monitors. Destroying it removes every monitor.
class ApplicationKeyDownMonitor final : public KeyDownMonitoring {
public:
    ApplicationKeyDownMonitor();
    ~ApplicationKeyDownMonitor() override;
    ApplicationKeyDownMonitor(const ApplicationKeyDownMonitor&) = delete;
    ApplicationKeyDownMonitor& operator=(const ApplicationKeyDownMonitor&) = delete;

    std::optional<Token> install(Handler handler) override;
    void remove(Token token) override;

    [[nodiscard]] std::size_t installedCount() const { return handlers_.size(); }

private:
    class Filter;
    void deliver(const KeyDownEvent& event);

    std::unique_ptr<Filter> filter_;
    std::map<Token, std::shared_ptr<Handler>> handlers_;
    Token next_ = 1;
};

}  // namespace norvane::Automation::Views
