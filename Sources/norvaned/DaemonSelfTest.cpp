/*
 * Creates one fixed virtual display, looks for it in a freshly probed display list, releases it
 * and returns the outcome as report lines. `run()` only supplies the real probe maker; the
 * overload does the work with whatever maker it is given. `passed` starts false and is set only at
 * the end, so each early return counts as a failed check.
 */
#include "norvaned/DaemonSelfTest.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "DisplayKit/GeometryText.hpp"
#include "VirtualDisplayKit/CoreGraphicsDisplayProbe.hpp"
#include "VirtualDisplayKit/VirtualDisplayManagerFactory.hpp"

namespace norvane::norvaned {

using CoreTypes::VirtualDisplaySpec;
using VirtualDisplayKit::LiveDisplaySnapshot;

namespace {

// A missing list reads as "unreadable", which keeps it apart from a list that was read but is
// empty.
std::string displayList(const std::optional<std::vector<LiveDisplaySnapshot>>& displays) {
    if (!displays) {
        return "unreadable";
    }
    std::vector<std::uint32_t> ids;
    ids.reserve(displays->size());
    for (const auto& d : *displays) {
        ids.push_back(d.displayID);
    }
    return DisplayKit::GeometryText::idList(ids);
}

}  // namespace

const VirtualDisplaySpec& DaemonSelfTest::spec() {
    static const VirtualDisplaySpec s = [] {
        VirtualDisplaySpec v;
        // The parse result is dereferenced unchecked, so this literal must stay a well-formed
        // UUID.
        v.id = *CoreTypes::Uuid::parse("5E1F7E57-0000-4000-8000-000000000001");
        v.name = "Service self-test";
        v.pixelWidth = 5120;
        v.pixelHeight = 1440;
        v.refreshRate = 60.0;
        v.hiDPI = false;
        v.rotation = 0;
        v.dynamicRange = CoreTypes::DynamicRange::standard;
        return v;
    }();
    return s;
}

DaemonSelfTest::Report DaemonSelfTest::run() {
    return run([] { return std::make_shared<VirtualDisplayKit::CoreGraphicsDisplayProbe>(); });
}

DaemonSelfTest::Report DaemonSelfTest::run(const ProbeMaker& makeProbe) {
    Report report;
    // The manager gets a probe of its own; the looks before and after creation each ask the maker
    // for another.
    auto manager = VirtualDisplayKit::VirtualDisplayManagerFactory::make(makeProbe());
    report.lines.push_back("uid " + std::to_string(::getuid()) +
                           ", displays before: " + displayList(makeProbe()->activeDisplays()));

    // The factory may have returned the inert manager, so the reason is asked for again here to
    // reach the report. Nothing has been created yet, so there is nothing to release.
    const auto availability = manager->availability();
    if (const auto* reason = availability.reason()) {
        report.lines.push_back("private interface unavailable: " + *reason);
        return report;
    }

    // Declared outside the `try` because the look and the release below both need it.
    CoreTypes::VirtualDisplayHandle handle;
    try {
        handle = manager->create(spec());
    } catch (const CoreTypes::VirtualDisplayError& e) {
        report.lines.push_back("FAIL: " + e.description());
        return report;
    } catch (const std::exception& e) {
        // Not one of the layer's own failures, but still a failed check.
        report.lines.push_back(std::string("FAIL: ") + e.what());
        return report;
    }
    report.lines.push_back("created display " + std::to_string(handle.displayID) + " at " +
                           std::to_string(static_cast<std::int64_t>(handle.acceptedPPI)) + " PPI");

    // `seen` stays empty both when the list cannot be read and when the display is not in it;
    // `after` tells the two apart in the report.
    const auto after = makeProbe()->activeDisplays();
    std::optional<LiveDisplaySnapshot> seen;
    if (after) {
        const auto it = std::find_if(after->begin(), after->end(), [&](const auto& s) {
            return s.displayID == handle.displayID;
        });
        if (it != after->end()) {
            seen = *it;
        }
    }
    if (!after) {
        report.lines.push_back("machine reports: unreadable");
    } else if (!seen) {
        report.lines.push_back("machine reports: absent");
    } else {
        report.lines.push_back("machine reports: " + std::to_string(seen->pixelWidth) + "x" +
                               std::to_string(seen->pixelHeight));
    }
    // Only the size counts, not the refresh rate or other fields. A display seen at 5120x1440
    // passes, one at 2560x720 fails, and an empty `seen` fails before its fields are read.
    const bool passed =
        seen && seen->pixelWidth == spec().pixelWidth && seen->pixelHeight == spec().pixelHeight;

    // The display is released whatever the verdict, so a wrong size does not leave it behind. The
    // look must come before this.
    manager->release(handle);
    report.lines.push_back("released");
    // The FAIL text also covers a display that was absent or a list that was unreadable; the
    // "machine reports" line says which.
    report.lines.push_back(passed ? "PASS" : "FAIL: the display is not the size it was asked for");
    report.passed = passed;
    return report;
}

}  // namespace norvane::norvaned
