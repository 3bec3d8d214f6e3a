/*
 * Finds out which controls the connected displays support, reads their current values and writes
 * new ones. The queries answer from capabilities and controlValues alone and never talk to a
 * monitor. A probe takes one display after another, stores its capabilities, then reads its
 * adjustable controls. Calls to ddc_ run in work handed off the main thread, and their results are
 * stored in the step that is posted back to the main queue. Setters depend on an earlier probe:
 * for a display without stored capabilities they write nothing and just complete.
 */
#include <memory>

#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::DDCControl;
using CoreTypes::DDCError;

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// The order here is also the order in which a probe reads the values.
const std::vector<DDCControl>& GroupDetailViewModel::adjustableControls() {
    static const std::vector<DDCControl> controls{DDCControl::brightness, DDCControl::contrast,
                                                  DDCControl::volume};
    return controls;
}

// MARK: Queries

bool GroupDetailViewModel::supports(DDCControl control, std::uint32_t displayID) const {
    // A display that has not been probed counts as not supporting the control; isProbed tells the
    // two cases apart.
    const auto& known = capabilities();
    const auto it = known.find(displayID);
    return it != known.end() && it->second.supportedControls.contains(control);
}

bool GroupDetailViewModel::isProbed(std::uint32_t displayID) const {
    return capabilities().contains(displayID);
}

// The last value read or accepted, not a fresh reading. It is empty until one read or write of
// this control has succeeded.
std::optional<int> GroupDetailViewModel::value(DDCControl control, std::uint32_t displayID) const {
    const auto& values = controlValues();
    const auto it = values.find(DDCControlKey{displayID, control});
    if (it == values.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Hardware control wins when a display offers both ways. Unknown means not probed yet, while
// unavailable means probed and found to have neither.
BrightnessSupport GroupDetailViewModel::brightnessSupport(std::uint32_t displayID) const {
    const auto& known = capabilities();
    const auto it = known.find(displayID);
    if (it == known.end()) {
        return BrightnessSupport::unknown;
    }
    if (it->second.supportedControls.contains(DDCControl::brightness)) {
        return BrightnessSupport::hardwareDDC;
    }
    if (it->second.softwareBrightnessFunctional) {
        return BrightnessSupport::softwareGamma;
    }
    return BrightnessSupport::unavailable;
}

// MARK: Probing

namespace {

/// Walks a list one element at a time: each step is given the way on.
template <class T>
struct Sequence : std::enable_shared_from_this<Sequence<T>> {
    std::vector<T> items;
    std::size_t next = 0;
    std::function<void(const T&, std::function<void()> proceed)> step;
    GroupDetailViewModel::Completion done;

    // The callback given to each step owns the sequence, which keeps it alive while a step waits
    // for its result. With items 7 and 9, the first two calls run their steps and the third finds
    // next at 2 and runs done. A step that never calls its callback ends the walk without done.
    void proceed() {
        if (next == items.size()) {
            if (done) {
                done();
            }
            return;
        }
        // The index moves on before the step runs, because a step may call proceed before it
        // returns. The reference stays valid since items does not change during the walk.
        const auto& item = items[next++];
        step(item, [self = this->shared_from_this()] { self->proceed(); });
    }
};

// An empty list runs done at once, before this returns. The sequence must be owned by a shared_ptr
// before proceed is called, or shared_from_this would throw.
template <class T>
void inSequence(std::vector<T> items,
                std::function<void(const T&, std::function<void()> proceed)> step,
                GroupDetailViewModel::Completion done) {
    auto sequence = std::make_shared<Sequence<T>>();
    sequence->items = std::move(items);
    sequence->step = std::move(step);
    sequence->done = std::move(done);
    sequence->proceed();
}

}  // namespace

void GroupDetailViewModel::refreshCapabilities(Completion done) {
    // The displays as they are now; a later topology has a probe of its own.
    std::vector<std::uint32_t> ids;
    for (const auto& display : topology().displays) {
        ids.push_back(display.displayID);
    }
    // The step holds the model, so it lives until the walk is over. The completion runs after the
    // last display's controls have been tried, not merely after its capabilities are known.
    inSequence<std::uint32_t>(
        std::move(ids),
        [self = shared_from_this()](const std::uint32_t& id, std::function<void()> proceed) {
            self->refreshCapabilities(id, std::move(proceed));
        },
        std::move(done));
}

// Works in two stages: capabilities are stored first, then each supported control is read in a
// trip of its own, so supports() can be true while value() is still empty. A display with
// brightness and volume gets two reads in that order; one with no adjustable control completes
// right after the first stage.
void GroupDetailViewModel::refreshCapabilities(std::uint32_t displayID, Completion done) {
    runOffMain([ddc = ddc_, displayID, done = std::move(done)]() mutable -> MainStep {
        auto found = ddc->capabilities(displayID);
        return [found, displayID, done = std::move(done)](GroupDetailViewModel& m) mutable {
            // The map is taken afresh in the main step, so entries stored for other displays while
            // this probe ran are kept.
            auto known = m.capabilities();
            known[displayID] = found;
            m.capabilities.set(std::move(known));
            std::vector<DDCControl> readable;
            for (const auto control : adjustableControls()) {
                if (found.supportedControls.contains(control)) {
                    readable.push_back(control);
                }
            }
            // One read at a time: a monitor's bus takes one exchange at once.
            inSequence<DDCControl>(
                std::move(readable),
                [self = m.shared_from_this(), displayID](const DDCControl& control,
                                                         std::function<void()> proceed) {
                    self->runOffMain([ddc = self->ddc_, control, displayID,
                                      proceed = std::move(proceed)]() -> MainStep {
                        std::optional<int> read;
                        try {
                            read = static_cast<int>(ddc->read(control, displayID));
                        } catch (const DDCError&) {
                            // A silent miss: the earlier value stays.
                        }
                        return [read, control, displayID, proceed](GroupDetailViewModel& m) {
                            if (read) {
                                auto values = m.controlValues();
                                values[DDCControlKey{displayID, control}] = *read;
                                m.controlValues.set(std::move(values));
                            }
                            // Called after a failed read too, so one silent control does not stop
                            // the ones behind it or hold back the completion.
                            proceed();
                        };
                    });
                },
                std::move(done));
        };
    });
}

// MARK: Writing

void GroupDetailViewModel::setBrightness(int value, std::uint32_t displayID, Completion done) {
    switch (brightnessSupport(displayID)) {
    case BrightnessSupport::hardwareDDC:
        write(DDCControl::brightness, value, displayID, std::move(done));
        return;
    case BrightnessSupport::softwareGamma:
        writeSoftwareBrightness(value, displayID, std::move(done));
        return;
    case BrightnessSupport::unknown:
    case BrightnessSupport::unavailable:
        break;
    }
    complete(done);
}

// There is no software fallback here: brightness on a display that only dims in software is not
// written by this method, but by setBrightness.
void GroupDetailViewModel::setControl(DDCControl control, int value, std::uint32_t displayID,
                                      Completion done) {
    if (!supports(control, displayID)) {
        complete(done);
        return;
    }
    write(control, value, displayID, std::move(done));
}

namespace {

/// Stores an accepted value, or shows why the display refused it.
std::function<void(GroupDetailViewModel&)> afterWrite(std::optional<DDCError> failure, DDCControlKey key,
                                          int value, GroupDetailViewModel::Completion done) {
    // Runs as the main step of a write. After a refusal the earlier value stays in controlValues,
    // and the completion runs in both cases.
    return [failure = std::move(failure), key, value,
            done = std::move(done)](GroupDetailViewModel& m) {
        if (failure) {
            m.raise(GroupDetailAlert::controlWriteFailed(*failure));
        } else {
            auto values = m.controlValues();
            values[key] = value;
            m.controlValues.set(std::move(values));
        }
        if (done) {
            done();
        }
    };
}

}  // namespace

// Writes go through monitorWrites_ instead of the executor_ that probes use, and come back to the
// main queue in the same way.
void GroupDetailViewModel::runMonitorWrite(std::function<MainStep()> work) {
    runOffMain(monitorWrites_, std::move(work));
}

// A refusal is caught on the worker and carried back as a value, since the alert is raised in the
// main step.
void GroupDetailViewModel::write(DDCControl control, int value, std::uint32_t displayID,
                                 Completion done) {
    runMonitorWrite([ddc = ddc_, control, value, displayID, done = std::move(done)]() -> MainStep {
        std::optional<DDCError> failure;
        try {
            ddc->write(control, value, displayID);
        } catch (const DDCError& error) {
            failure = error;
        }
        return afterWrite(std::move(failure), DDCControlKey{displayID, control}, value, done);
    });
}

void GroupDetailViewModel::writeSoftwareBrightness(int value, std::uint32_t displayID,
                                                   Completion done) {
    runMonitorWrite([ddc = ddc_, value, displayID, done = std::move(done)]() -> MainStep {
        std::optional<DDCError> failure;
        try {
            // The cast comes before the division: 75 gives 0.75, where whole numbers would give 0.
            ddc->setSoftwareBrightness(static_cast<double>(value) / 100, displayID);
        } catch (const DDCError& error) {
            failure = error;
        }
        // Kept as the percentage, under the same key as a DDC/CI value.
        return afterWrite(std::move(failure), DDCControlKey{displayID, DDCControl::brightness},
                          value, done);
    });
}

}  // namespace norvane::FeatureGroupDetail
