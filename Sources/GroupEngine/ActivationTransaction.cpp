/*
 * Carries out a display-group switch, or undoes it. run() drives runStages(), which reads the
 * topology, makes or reuses virtual displays, checks that they are live, commits a layout and only
 * then releases the previous session's leftovers, so the old displays stay up until the new ones
 * work. The handles go into handles_, where planning reads them, and the committed plan passes
 * through mode checks into the returned session. A GroupActivationError from a stage ends in
 * rollback(), which relies on created_ to know what this run made.
 */
#include "GroupEngine/ActivationTransaction.hpp"

#include <set>
#include <stdexcept>
#include <utility>

#include "CoreTypes/Logging/Log.hpp"
#include "GroupEngine/ActivationPlanner.hpp"
#include "GroupEngine/FailureReason.hpp"
#include "GroupEngine/ReleaseGuard.hpp"

namespace norvane::GroupEngine {

using namespace CoreTypes;
using State = GroupEngineState;

ActivationTransaction::ActivationTransaction(DisplayProviding& displays,
                                             VirtualDisplayManaging& virtualDisplays, Clock& clock,
                                             DisplayGroup group, EngineSession previous,
                                             bool virtualDisplaysEnabled, Emit emit, Panic panic)
    : displays_(displays),
      virtualDisplays_(virtualDisplays),
      clock_(clock),
      group_(std::move(group)),
      previous_(std::move(previous)),
      virtualDisplaysEnabled_(virtualDisplaysEnabled),
      emit_(std::move(emit)),
      panic_(std::move(panic)) {}

// A GroupActivationError is what leads to the rollback, which is why the helpers turn DisplayError
// and VirtualDisplayError into it before it gets here.
EngineSession ActivationTransaction::run() {
    if (std::exchange(ran_, true)) {
        throw std::logic_error("an activation transaction runs once");
    }
    std::optional<GroupActivationError> failure;
    try {
        return runStages();
    } catch (const GroupActivationError& error) {
        failure = error;
    }
    // The outcome's error may differ from the stage's: a failed rollback replaces it, and both the
    // emitted state and the thrown error then carry the replacement.
    const RollbackOutcome outcome = rollback(*failure);
    emit_(State::failed(group_.id, reason(outcome.error)));
    emit_(outcome.restingState);
    throw outcome.error;
}

EngineSession ActivationTransaction::runStages() {
    const Uuid id = group_.id;

    emit_(State::validating(id));
    const DisplayTopology initial = readTopology();
    ReleaseGuard::assertProjectedSurvivors(group_, initial);

    emit_(State::creating(id));
    // Assigned only when every display was made or reused; if one fails, handles_ stays empty and
    // created_ alone lists what to release.
    handles_ = createOrReuse(initial);

    emit_(State::verifying(id));
    const DisplayTopology verified = readTopology();
    verifyPresence(handles_, verified);

    emit_(State::arranging(id));
    const LayoutPlan arranged = plan(verified);
    apply(arranged);

    emit_(State::settling(id));
    ReleaseGuard::assertActive(readTopology());
    const LayoutPlan confirmed = confirmModes(arranged);

    emit_(State::releasingOld(id));
    // The old displays go only after the new layout is committed and its modes were checked,
    // because committing the old plan again does not undo a release.
    LayoutPlan finalPlan = releaseSuperseded(handles_, confirmed);

    logResolutions(handles_);
    emit_(State::active(id));
    return EngineSession{group_, handles_, std::move(finalPlan)};
}

HandleMap ActivationTransaction::createOrReuse(const DisplayTopology& topology) {
    if (!virtualDisplaysEnabled_ && !group_.displays.empty()) {
        throw GroupActivationError::virtualDisplaysDisabled();
    }
    // Handles are kept by description id: a second description under one id
    // would replace the first one's handle, and its display would be held by
    // nobody. Such a group is refused before anything is made.
    std::set<Uuid> seen;
    for (const auto& spec : group_.displays) {
        if (!seen.insert(spec.id).second) {
            throw GroupActivationError::virtualDisplayFailed(
                "the group lists the virtual display " + spec.id.string() + " more than once");
        }
    }
    HandleMap handles;
    for (const auto& spec : group_.displays) {
        const auto old = previous_.handles.find(spec.id);
        // The whole description must match, not just its id. A display edited from 1920 to 2560
        // pixels wide under the same id fails this test and gets a new display below;
        // releaseSuperseded() lets go of its old one later.
        if (old != previous_.handles.end() && old->second.spec == spec) {
            // Only the old handle's own display is reused: another live
            // display with the same serial is not one we hold.
            if (const LiveDisplay* live = DisplayResolver::liveDisplay(old->second, topology)) {
                handles.emplace(
                    spec.id, VirtualDisplayHandle{spec, live->displayID, old->second.acceptedPPI});
                continue;
            }
        }
        VirtualDisplayHandle handle;
        try {
            handle = virtualDisplays_.create(spec);
        } catch (const VirtualDisplayError& error) {
            throw GroupActivationError::virtualDisplayFailed(spec.name + ": " +
                                                             error.description());
        }
        // Recorded at once, not after the loop: if the third display fails, the rollback must
        // still find the first two here. The copy also has to come before the move on the next
        // line.
        created_.insert_or_assign(spec.id, handle);
        handles.insert_or_assign(spec.id, std::move(handle));
    }
    return handles;
}

// Accepts a display only when its own handle resolves in the topology. The second lookup, by
// reference alone, never rescues the activation; it only picks the error text.
void ActivationTransaction::verifyPresence(const HandleMap& handles,
                                           const DisplayTopology& topology) const {
    for (const auto& spec : group_.displays) {
        const auto handle = handles.find(spec.id);
        if (handle == handles.end()) {
            throw GroupActivationError::virtualDisplayFailed(spec.name +
                                                             ": no handle was produced");
        }
        if (DisplayResolver::liveDisplay(handle->second, topology) != nullptr) {
            continue;
        }
        // The handle's display is not live. Any other display carrying the
        // same serial is a predecessor or a stranger, never this display.
        if (DisplayResolver::liveDisplay(DisplayRef::virtualDisplay(spec.id), topology) ==
            nullptr) {
            throw GroupActivationError::virtualDisplayFailed(
                spec.name + " never appeared in the active display list");
        }
        throw GroupActivationError::virtualDisplayFailed(
            spec.name + " resolved to a different display than its handle");
    }
}

LayoutPlan ActivationTransaction::releaseSuperseded(const HandleMap& keeping,
                                                    const LayoutPlan& fallingBackTo) {
    // Superseded: previous displays the new group does not have, and those
    // whose description was edited under the same id and so replaced by a new
    // display (it shares the serial and would otherwise be left behind).
    std::vector<VirtualDisplayHandle> superseded;
    // With previous handles A on display 7 and B on 8, and new ones A on 7 and B on 12, only 8 is
    // superseded: A kept its display, B got another.
    for (const auto& [specID, handle] : previous_.handles) {
        const auto kept = keeping.find(specID);
        if (kept == keeping.end() || kept->second.displayID != handle.displayID) {
            superseded.push_back(handle);
        }
    }
    if (superseded.empty()) {
        return fallingBackTo;
    }
    std::vector<std::uint32_t> ids;
    ids.reserve(superseded.size());
    for (const auto& handle : superseded) {
        ids.push_back(handle.displayID);
    }
    // One snapshot serves twice: the survivor check must pass before any release, and
    // withoutReleased() later uses it as the list of displays to plan from.
    const DisplayTopology beforeRelease = readTopology();
    ReleaseGuard::assertSurvivors(ids, beforeRelease);
    // From here on the old displays are going away, so the re-arranging and mode checks below
    // handle GroupActivationError themselves instead of throwing it into a rollback.
    for (const auto& handle : superseded) {
        Log::engine().info("releasing superseded virtual display %{public}u", handle.displayID);
        virtualDisplays_.release(handle);
    }
    waitForDeparture(ids);
    const LayoutPlan recommitted = recommitArrangement(fallingBackTo);
    return withoutReleased(confirmModes(recommitted), ids, beforeRelease);
}

// Takes the snapshot directly rather than through readTopology(), whose GroupActivationError would
// roll back a finished switch for the sake of a log line.
void ActivationTransaction::logResolutions(const HandleMap& handles) {
    DisplayTopology topology;
    try {
        topology = displays_.snapshot();
    } catch (const DisplayError&) {
        return;
    }
    for (const auto& spec : group_.displays) {
        const std::string liveText = live(spec, handles, topology);
        // The px ending closes the number: a wanted 1920x120px does not match a live 1920x1200px,
        // which a bare 1920x120 would. Only the pixel size decides; point size and HiDPI are just
        // printed.
        const std::string expected =
            std::to_string(spec.pixelWidth) + "x" + std::to_string(spec.pixelHeight) + "px";
        const bool ok = liveText.starts_with(expected);
        const std::string line = "resolution " + spec.name + ": wanted " + wanted(spec) +
                                 ", live " + liveText + " [" + (ok ? "ok" : "MISMATCH") + "]";
        Log::engine().log("%{public}s", line.c_str());
    }
}

namespace {

std::string sizeText(std::int64_t pixelWidth, std::int64_t pixelHeight, std::int64_t pointWidth,
                     std::int64_t pointHeight, bool hiDPI) {
    std::string text = std::to_string(pixelWidth) + "x" + std::to_string(pixelHeight) + "px/" +
                       std::to_string(pointWidth) + "x" + std::to_string(pointHeight) + "pt";
    if (hiDPI) {
        text += " HiDPI";
    }
    return text;
}

}  // namespace

// A HiDPI point covers two pixels each way, so 3840x2160 with hiDPI gives 3840x2160px/1920x1080pt
// HiDPI; without it both sizes are equal.
std::string ActivationTransaction::wanted(const VirtualDisplaySpec& spec) {
    const std::int64_t divisor = spec.hiDPI ? 2 : 1;
    return sizeText(spec.pixelWidth, spec.pixelHeight, spec.pixelWidth / divisor,
                    spec.pixelHeight / divisor, spec.hiDPI);
}

std::string ActivationTransaction::live(const VirtualDisplaySpec& spec, const HandleMap& handles,
                                        const DisplayTopology& topology) {
    const auto handle = handles.find(spec.id);
    if (handle != handles.end()) {
        for (const auto& d : topology.displays) {
            if (d.displayID == handle->second.displayID) {
                // A listed display without a current mode reads the same as a missing one, so its
                // log line says MISMATCH.
                if (!d.currentMode) {
                    break;
                }
                const DisplayModeInfo& m = *d.currentMode;
                return sizeText(m.pixelWidth, m.pixelHeight, m.pointWidth, m.pointHeight,
                                m.isHiDPI());
            }
        }
    }
    return "not found in topology";
}

}  // namespace norvane::GroupEngine
