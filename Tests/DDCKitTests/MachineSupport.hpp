/*
 * Builds simulated machines for the tests from JSON descriptions and drives them with a clock the
 * test controls. Small builders make displays and monitors, a further one joins them into a
 * machine description, and the result is serialised and handed to the simulator together with the
 * clock. The test and the machine share that clock, so advancing it in the test moves time for the
 * machine as well. A test can also wait on the clock until work has been scheduled before it
 * advances time, which avoids a race with other threads.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/Machine/SimulatedMachine.hpp"

namespace ddctest {

using norvane::CoreTypes::Json;

/// The DDC request that reads the brightness (VCP code 0x10).
inline const std::vector<std::uint8_t> kGetBrightness{0x82, 0x01, 0x10, 0xAC};

/// A manual clock that also lets a test wait until a number of tasks (the
/// transports' deadlines) have been scheduled on it.
class ObservedClock final : public norvane::CoreTypes::Clock {
public:
    explicit ObservedClock(bool autoAdvance) : manual_(autoAdvance) {}

    [[nodiscard]] Instant now() const override { return manual_.now(); }
    bool sleepUntil(Instant deadline, std::stop_token stop = {}) override {
        return manual_.sleepUntil(deadline, std::move(stop));
    }
    norvane::CoreTypes::ScheduledTask schedule(Instant deadline,
                                               std::function<void()> task) override {
        // The task is on the manual clock before the count goes up. A test woken by the new count
        // can therefore advance time at once and be sure the deadline is already registered.
        auto handle = manual_.schedule(deadline, std::move(task));
        {
            std::lock_guard lock(mutex_);
            ++scheduled_;
        }
        changed_.notify_all();
        return handle;
    }

    norvane::CoreTypes::ManualClock& manual() { return manual_; }
    void advance(norvane::CoreTypes::Duration d) { manual_.advance(d); }
    bool waitForSleepers(std::size_t n) const { return manual_.waitForSleepers(n); }
    // Counts the tasks scheduled since the clock was made; the number does not fall when one runs
    // or is cancelled. The limit is ten seconds of real time, because manual time may stand still
    // here, and the result is false when it runs out.
    bool waitForScheduled(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return scheduled_ >= n; });
    }

private:
    norvane::CoreTypes::ManualClock manual_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t scheduled_ = 0;
};

// IDs start at 1: the origin is 1000 * (id - 1) in unsigned arithmetic, so display 3 sits at x =
// 2000, while 0 would wrap round to a huge position.
inline Json display(std::uint32_t id, std::uint32_t vendor, std::uint32_t model,
                    std::uint32_t serial, bool builtin = false) {
    return Json{{"displayID", id},
                {"name", "Monitor " + std::to_string(id)},
                {"vendorNumber", vendor},
                {"modelNumber", model},
                {"serialNumber", serial},
                {"builtin", builtin},
                {"origin", Json::array({1000 * (id - 1), 0})},
                {"modes", Json::array({Json{{"pixelWidth", 1920},
                                            {"pixelHeight", 1080},
                                            {"pointWidth", 1920},
                                            {"pointHeight", 1080},
                                            {"refreshRate", 60}}})},
                {"currentMode", 0}};
}

/// A monitor that speaks DDC/CI with brightness 50 of 100.
inline Json monitor(std::uint32_t id, Json registry = Json::object()) {
    return Json{{"displayID", id},
                {"vcp", Json::array({Json{{"code", 0x10}, {"value", 50}, {"maximum", 100}}})},
                {"capabilities", "(vcp(10))"},
                {"registry", std::move(registry)}};
}

inline Json machine(const std::string& family, Json displays, Json monitors) {
    return Json{{"displays", std::move(displays)},
                {"monitors", std::move(monitors)},
                {"system", Json{{"processorFamily", family}}}};
}

/// The embedded default machine, on another processor family when asked.
inline Json defaultDescription(std::optional<std::string> family = std::nullopt) {
    auto json = Json::parse(std::string(norvane::Platform::SimulatedMachine::defaultDescription()));
    json.erase("keyValueStore");  // it lives in the home folder
    if (family) {
        json["system"]["processorFamily"] = *family;
    }
    return json;
}

struct TestMachine {
    std::shared_ptr<ObservedClock> clock;
    std::shared_ptr<norvane::Platform::SimulatedMachine> machine;

    // The reference is borrowed from the machine, so keep the TestMachine alive for as long as it
    // is in use.
    [[nodiscard]] norvane::Platform::SimulatedIORegistry& registry() const {
        return *machine->ioRegistry();
    }
    [[nodiscard]] norvane::Platform::PlatformServices services() const {
        return machine->services();
    }
};

/// By default the clock advances by itself whenever something sleeps on it,
/// so bus time and reply delays cost no real time.
inline TestMachine makeMachine(const Json& description, bool autoAdvance = true) {
    auto clock = std::make_shared<ObservedClock>(autoAdvance);
    return TestMachine{clock,
                       norvane::Platform::SimulatedMachine::fromDescription(description.dump(), clock)};
}

}  // namespace ddctest
