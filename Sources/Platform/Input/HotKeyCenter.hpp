#pragma once

#include <cstdint>

namespace norvane::Platform {

/// The pair every system hot key carries: the application's signature and
/// the application's own number for the key.
struct HotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;

    bool operator==(const HotKeyID&) const = default;
};

/// A hot-key-pressed event as the application's handler receives it.
class HotKeyEvent {
public:
    virtual ~HotKeyEvent() = default;

    /// Reads the pressed key's id pair into `out`; returns 0, or the status
    /// of a failed read (then `out` is untouched).
    virtual std::int32_t readHotKeyID(HotKeyID& out) const = 0;
};

/// The application-level handler: a plain function with a context pointer,
/// so that the owner can be reached without being kept alive by the system.
/// Returns 0 when handled, `HotKeyCenter::eventNotHandledStatus` to pass on.
using HotKeyEventCallback = std::int32_t (*)(const HotKeyEvent* event, void* userData);

/// What a registration hands back: a status and, on success, a reference
/// (0 means none came back).
struct HotKeyResult {
    std::int32_t status = 0;
    std::uint64_t ref = 0;

    bool operator==(const HotKeyResult&) const = default;
};

/// The system's global hot keys: keys registered here reach the
/// application's handler whichever application is in front. Presses are
/// delivered on the main thread.
class HotKeyCenter {
public:
    static constexpr std::int32_t noErr = 0;
    static constexpr std::int32_t eventNotHandledStatus = -9874;
    static constexpr std::int32_t eventParameterNotFoundStatus = -9870;
    /// The combination is already taken, here or by another application.
    static constexpr std::int32_t hotKeyExistsStatus = -9878;

    virtual ~HotKeyCenter() = default;

    /// Installs an application-level handler for hot-key presses. `userData`
    /// is handed back to `callback` unchanged and is not owned.
    virtual HotKeyResult installApplicationHandler(HotKeyEventCallback callback,
                                                   void* userData) = 0;
    virtual std::int32_t removeApplicationHandler(std::uint64_t handlerRef) = 0;

    /// Registers `keyCode` with the modifier mask `modifiers` (command 0x100,
    /// shift 0x200, option 0x800, control 0x1000) under `id`.
    virtual HotKeyResult registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                        HotKeyID id) = 0;
    virtual std::int32_t unregisterHotKey(std::uint64_t hotKeyRef) = 0;
};

}  // namespace norvane::Platform
