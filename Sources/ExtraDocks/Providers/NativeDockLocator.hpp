#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "ExtraDocks/Model/DockConfig.hpp"
#include "ExtraDocks/Model/DockScreen.hpp"

namespace norvane::ExtraDocks {

/// Infers which screen shows the native Dock from the screens' geometry: the
/// Dock takes space from one edge of one screen. While running it evaluates at
/// start, once a second and whenever its owner asks, and calls back only when
/// the answer changes. Main thread only.
class NativeDockLocator final : public std::enable_shared_from_this<NativeDockLocator> {
public:
    static constexpr CoreTypes::Duration refreshInterval = std::chrono::seconds(1);
    /// A Dock that takes no more than this from its edge counts as not shown.
    static constexpr double kMinimumInset = 2.0;

    using Snapshot = std::function<std::pair<std::vector<DockScreen>, DockOrientation>()>;
    using OnChange = std::function<void(const std::optional<CoreTypes::DisplayRef>&)>;

    /// Stopped. The timer runs on `clock`; each firing posts one evaluation
    /// to `mainQueue`, holding the locator weakly.
    static std::shared_ptr<NativeDockLocator> make(std::shared_ptr<CoreTypes::Clock> clock,
                                                   std::shared_ptr<CoreTypes::MainQueue> mainQueue);
    ~NativeDockLocator();
    NativeDockLocator(const NativeDockLocator&) = delete;
    NativeDockLocator& operator=(const NativeDockLocator&) = delete;

    /// Replaces both callbacks, evaluates at once and starts the timer unless
    /// it runs.
    void start(Snapshot snapshot, OnChange onChange);
    /// Stops the timer, drops the callbacks and forgets the answer; harmless
    /// when stopped.
    void stop();
    /// One evaluation; nothing while stopped.
    void evaluate();

    [[nodiscard]] const std::optional<CoreTypes::DisplayRef>& currentDisplay() const {
        return currentDisplay_;
    }
    [[nodiscard]] bool isTimerRunning() const { return timer_ != nullptr; }

    /// The screen with the largest Dock inset on the orientation's edge (the
    /// earliest among equals), when that inset exceeds `kMinimumInset`.
    static std::optional<DockScreen> locate(const std::vector<DockScreen>& screens,
                                            DockOrientation orientation);

private:
    struct Timer;
    NativeDockLocator(std::shared_ptr<CoreTypes::Clock> clock,
                      std::shared_ptr<CoreTypes::MainQueue> mainQueue);

    std::shared_ptr<CoreTypes::Clock> clock_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    std::shared_ptr<Timer> timer_;
    Snapshot snapshot_;
    OnChange onChange_;
    std::optional<CoreTypes::DisplayRef> currentDisplay_;
};

}  // namespace norvane::ExtraDocks
