#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "Automation/Hotkeys/HotkeyInstalling.hpp"
#include "CoreTypes/Support/LockBox.hpp"
#include "Platform/Input/HotKeyCenter.hpp"

namespace norvane::Automation {

/// Registers hot keys with the system's hot-key center and reports their
/// presses by number. One application-level handler, installed on the first
/// `install`, receives every press; it stays until the installer goes.
class CarbonHotkeyInstaller final : public HotkeyInstalling {
public:
    explicit CarbonHotkeyInstaller(std::shared_ptr<Platform::HotKeyCenter> center);
    /// Unregisters every hot key still installed and removes the handler,
    /// so the system never calls back into a destroyed installer.
    ~CarbonHotkeyInstaller() override;

    CarbonHotkeyInstaller(const CarbonHotkeyInstaller&) = delete;
    CarbonHotkeyInstaller& operator=(const CarbonHotkeyInstaller&) = delete;

    void onFire(FireCallback callback) override;
    void install(const CoreTypes::KeyCombo& combo, std::uint32_t id) override;
    void uninstall(std::uint32_t id) override;

    /// The signature every hot key of this process carries: the first four
    /// bytes of the command-line tool's name as a four-character code.
    static std::uint32_t signature();
    /// Up to the first four bytes of `text`, the first one most significant;
    /// a shorter text gives fewer significant bytes, an empty one 0.
    static std::uint32_t fourCharCode(std::string_view text);

private:
    struct Shared {
        std::map<std::uint32_t, std::uint64_t> hotkeys;
        std::optional<std::uint64_t> eventHandler;
        std::shared_ptr<const FireCallback> fire;
    };

    void installEventHandlerIfNeeded();
    static std::int32_t eventCallback(const Platform::HotKeyEvent* event, void* userData);

    std::shared_ptr<Platform::HotKeyCenter> center_;
    CoreTypes::LockBox<Shared> shared_;
};

}  // namespace norvane::Automation
