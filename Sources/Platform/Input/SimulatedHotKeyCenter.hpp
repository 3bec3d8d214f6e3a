#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "Platform/Input/HotKeyCenter.hpp"

namespace norvane::Platform {

/// Hot keys of a simulated machine. Presses are delivered synchronously on
/// the calling thread, which stands for the main thread.
class SimulatedHotKeyCenter final : public HotKeyCenter {
public:
    /// Status for a reference the center does not know.
    static constexpr std::int32_t invalidReferenceStatus = -50;

    struct Registration {
        std::uint64_t ref = 0;
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        HotKeyID id;

        bool operator==(const Registration&) const = default;
    };

    HotKeyResult installApplicationHandler(HotKeyEventCallback callback, void* userData) override;
    std::int32_t removeApplicationHandler(std::uint64_t handlerRef) override;
    HotKeyResult registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                HotKeyID id) override;
    std::int32_t unregisterHotKey(std::uint64_t hotKeyRef) override;

    // The machine.

    /// Applies the hot-key part of a machine description's "input" section:
    /// "systemWideHotKeys", combinations ({"keyCode", "modifiers"}) that
    /// other applications hold. Throws DecodingError.
    void applyDescription(const CoreTypes::Json& input);
    /// Another application holds the combination: registering it fails with
    /// `hotKeyExistsStatus`.
    void takeSystemWide(std::uint32_t keyCode, std::uint32_t modifiers);
    void releaseSystemWide(std::uint32_t keyCode, std::uint32_t modifiers);

    // Faults; each stays in force until cleared with nullopt / false.

    void setInstallHandlerStatus(std::optional<std::int32_t> status);
    void setRegisterStatus(std::optional<std::int32_t> status);
    /// Registration reports success but hands back no reference.
    void setRegisterReturnsNoReference(bool on);
    void setUnregisterStatus(std::optional<std::int32_t> status);

    // Key presses.

    /// The user presses the combination. Returns the handlers' status, or
    /// nullopt when no registration holds it (the key then goes to the
    /// application in front).
    std::optional<std::int32_t> press(std::uint32_t keyCode, std::uint32_t modifiers);
    /// Delivers a press carrying `id` to the application's handlers, newest
    /// first, until one returns something other than eventNotHandledStatus.
    std::int32_t fire(HotKeyID id);
    /// Delivers a press whose id pair cannot be read.
    std::int32_t fireUnreadable();

    // Inspection.

    /// Current registrations in the order they were made.
    [[nodiscard]] std::vector<Registration> registrations() const;
    [[nodiscard]] std::size_t handlerCount() const;
    /// Whether a registration here or another application holds it.
    [[nodiscard]] bool isTaken(std::uint32_t keyCode, std::uint32_t modifiers) const;

private:
    struct Handler {
        std::uint64_t ref = 0;
        HotKeyEventCallback callback = nullptr;
        void* userData = nullptr;
    };

    std::int32_t deliver(const HotKeyEvent& event);
    bool takenLocked(std::uint32_t keyCode, std::uint32_t modifiers) const;

    mutable std::mutex mutex_;
    std::uint64_t nextRef_ = 1;
    std::vector<Handler> handlers_;
    std::vector<Registration> registrations_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> systemWide_;
    std::optional<std::int32_t> installHandlerStatus_;
    std::optional<std::int32_t> registerStatus_;
    bool registerWithoutReference_ = false;
    std::optional<std::int32_t> unregisterStatus_;
};

}  // namespace norvane::Platform
