/*
 * Checks dimming through gamma tables and the self-test that decides whether a display honours
 * them. Most tests use an in-memory gamma access that counts its calls and can refuse writes or
 * alter what is read back; one runs on simulated displays through the real access class. The
 * self-test reads the current table, writes a probe ramp, reads it back, compares the two and
 * restores the first table. The tests follow that sequence through its failures, the platforms
 * where it is skipped, and calls from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "CoreTypes/Errors/DDCError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/Clock.hpp"
#include "DDCKit/Gamma/CoreGraphicsGammaAccess.hpp"
#include "DDCKit/Gamma/SoftwareBrightness.hpp"
#include "Platform/Display/SimulatedDisplayServices.hpp"

using namespace norvane;
using namespace norvane::DDCKit;
using CoreTypes::DDCError;

namespace {

// The version is later than 26.3 on purpose: the self-test must still run here, so a gate that
// looked at the version alone would fail.
const PlatformFacts kIntel{.isAppleSilicon = false, .osVersion = {27, 0, 0}};
// 26.2.9 lies just below the gate at 26.3, which shows that a high patch number does not push it
// over.
const PlatformFacts kAppleSilicon26_2{.isAppleSilicon = true, .osVersion = {26, 2, 9}};

/// Tables in memory, with a hook that changes what reads after the first
/// one return. Deliberately unlocked: overlapping calls are a data race that
/// ThreadSanitizer reports, and `overlaps` counts them elsewhere.
class FakeGamma final : public GammaTableAccess {
public:
    std::map<std::uint32_t, GammaTable> tables;
    std::int64_t samples = 8;
    bool refuseWrites = false;
    std::function<std::optional<GammaTable>(const GammaTable&)> readBack;
    int reads = 0;
    int writes = 0;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};

    std::optional<GammaTable> table(std::uint32_t displayID) override {
        Guard g(*this);
        const auto it = tables.find(displayID);
        if (it == tables.end()) {
            return std::nullopt;
        }
        // The first successful read returns the stored table untouched, because the self-test
        // saves it for the restore. The hook changes later reads, which are the ones compared with
        // the probe. A read of an unknown display returns earlier and is not counted.
        if (reads++ > 0 && readBack) {
            return readBack(it->second);
        }
        return it->second;
    }
    bool setTable(const GammaTable& table, std::uint32_t displayID) override {
        Guard g(*this);
        // Refused attempts are counted as well, so a test can tell a write that failed from one
        // that was never tried.
        ++writes;
        if (refuseWrites) {
            return false;
        }
        tables[displayID] = table;
        return true;
    }
    std::int64_t sampleCount(std::uint32_t) override { return samples; }

private:
    struct Guard {
        FakeGamma& f;
        explicit Guard(FakeGamma& fake) : f(fake) {
            // fetch_add returns the value from before the call, so anything above 0 means another
            // call is still inside. The destructor lowers the count on every return path.
            if (f.inside.fetch_add(1) > 0) {
                f.overlaps.fetch_add(1);
            }
        }
        ~Guard() { f.inside.fetch_sub(1); }
    };
};

/// A calibrated-looking table the self-test must put back.
GammaTable calibration(std::size_t n) {
    // Blue ends at 0.93 while red and green end at 0.97. A restore that wrote a plain ramp, or
    // copied one channel to all three, would therefore not compare equal.
    GammaTable t = GammaTable::ramp(static_cast<std::int64_t>(n), 0.97);
    t.blue.back() = 0.93f;
    return t;
}

}  // namespace

TEST(SoftwareBrightness, ApplyClampsTheLevelAndWritesAWholeRamp) {
    // Levels are held between 0.15 and 1, so 0 and -4 both leave the top sample at 0.15 and the
    // screen never goes fully black.
    const struct {
        double level;
        float top;
    } cases[] = {{0.0, 0.15f}, {-4, 0.15f}, {0.5, 0.5f}, {2.0, 1.0f}, {1.0, 1.0f}};
    for (const auto& c : cases) {
        auto gamma = std::make_shared<FakeGamma>();
        SoftwareBrightness brightness(gamma, kIntel);
        brightness.apply(c.level, 4);
        // Display 4 starts without a table, so the 8 samples come from the access's sampleCount.
        // If nothing had been written, the map lookup would create an empty table and this check
        // would fail.
        ASSERT_EQ(gamma->tables[4].sampleCount(), 8u) << c.level;
        EXPECT_FLOAT_EQ(gamma->tables[4].red.back(), c.top) << c.level;
        EXPECT_FLOAT_EQ(gamma->tables[4].blue.front(), 0.0f);
        EXPECT_EQ(gamma->reads, 0);
    }

    auto refusing = std::make_shared<FakeGamma>();
    refusing->refuseWrites = true;
    try {
        SoftwareBrightness(refusing, kIntel).apply(0.5, 4);
        FAIL() << "no error";
    } catch (const DDCError& e) {
        EXPECT_EQ(e, DDCError::softwareBrightnessUnavailable());
    }
}

TEST(SoftwareBrightness, SelfTestIsGatedOnAppleSiliconFrom26_3) {
    // Both conditions are needed to skip the self-test: Apple silicon, and a version of 26.3 or
    // later. In that case the answer is false without a single gamma read or write.
    const struct {
        PlatformFacts platform;
        bool tested;
    } cases[] = {
        {{true, {26, 3, 0}}, false},
        {{true, {27, 0, 0}}, false},
        {kAppleSilicon26_2, true},
        {kIntel, true},
        {{false, {26, 3, 0}}, true},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so the lines of one case cannot satisfy or upset the checks
        // of the next.
        CoreTypes::ScopedLogCapture capture;
        auto gamma = std::make_shared<FakeGamma>();
        gamma->tables[1] = calibration(8);
        EXPECT_EQ(SoftwareBrightness(gamma, c.platform).isFunctional(1), c.tested);
        EXPECT_EQ(gamma->reads > 0, c.tested);
        EXPECT_EQ(gamma->writes > 0, c.tested);
        const auto lines = capture->messages("ddc");
        if (c.tested) {
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{
                                 "Software brightness disabled: known gamma defect on this OS"});
            EXPECT_TRUE(capture->contains(
                "ddc", CoreTypes::LogLevel::defaultLevel,
                "Software brightness disabled: known gamma defect on this OS"));
        }
    }
}

TEST(SoftwareBrightness, SelfTestComparesTheReadBackAndAlwaysRestores) {
    const auto shift = [](std::size_t index, float by) {
        return [=](const GammaTable& t) -> std::optional<GammaTable> {
            GammaTable out = t;
            out.blue[index] += by;
            return out;
        };
    };
    // A deviation of 0.019 in every sample passes, while 0.03 in a single blue sample fails, so
    // the tolerance lies between the two and applies to each sample of each channel, not to an
    // average.
    const struct {
        const char* name;
        std::function<std::optional<GammaTable>(const GammaTable&)> readBack;
        bool refuseWrites;
        bool works;
    } cases[] = {
        {"exact", nullptr, false, true},
        {"within tolerance everywhere",
         [](const GammaTable& t) -> std::optional<GammaTable> {
             GammaTable out = t;
             for (auto* channel : {&out.red, &out.green, &out.blue}) {
                 for (auto& s : *channel) {
                     s -= 0.019f;
                 }
             }
             return out;
         },
         false, true},
        {"one blue sample off by 0.03", shift(5, 0.03f), false, false},
        {"another length",
         [](const GammaTable& t) -> std::optional<GammaTable> {
             return GammaTable::ramp(static_cast<std::int64_t>(t.red.size()) + 1, 0.9);
         },
         false, false},
        {"nothing read back", [](const GammaTable&) { return std::optional<GammaTable>(); }, false,
         false},
        {"write refused", nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gamma = std::make_shared<FakeGamma>();
        // Six samples, unlike the 8 that sampleCount reports. A probe built from sampleCount would
        // have a different length from the table it replaces.
        const GammaTable before = calibration(6);
        gamma->tables[1] = before;
        gamma->readBack = c.readBack;
        gamma->refuseWrites = c.refuseWrites;
        EXPECT_EQ(SoftwareBrightness(gamma, kIntel).isFunctional(1), c.works);
        // The probe ramp is as long as the table that was there, and the
        // display ends with that table whatever the outcome.
        EXPECT_EQ(gamma->tables[1], before);
        // One write for the probe and one for the restore. The restore is attempted even after the
        // probe was refused.
        EXPECT_EQ(gamma->writes, 2);
    }

    // Nothing usable to put back: nothing is written at all.
    for (const auto& unusable : {std::optional<GammaTable>(), std::optional(GammaTable{}),
                                 std::optional(GammaTable{{{0.0f, 1.0f}, {0.0f}, {0.0f, 1.0f}}})}) {
        auto gamma = std::make_shared<FakeGamma>();
        if (unusable) {
            gamma->tables[1] = *unusable;
        }
        EXPECT_FALSE(SoftwareBrightness(gamma, kIntel).isFunctional(1));
        EXPECT_EQ(gamma->writes, 0);
    }
}

TEST(SoftwareBrightness, SelfTestOnSimulatedDisplaysLeavesEachAsItWas) {
    std::vector<Platform::SimulatedDisplay> list;
    for (std::uint32_t id = 1; id <= 3; ++id) {
        Platform::SimulatedDisplay d;
        d.displayID = id;
        d.origin = {static_cast<double>(id) * 100, 0};
        d.size = {100, 100};
        // Display 1 holds more samples than the access reads at once, so its restore has to cover
        // the whole table from a shorter one.
        d.gammaTableCapacity = id == 1 ? 1024 : 256;
        list.push_back(d);
    }
    auto displays = std::make_shared<Platform::SimulatedDisplayServices>(
        std::make_shared<CoreTypes::ManualClock>(), list);
    // Writes to display 2 have no effect, so the probe never shows up in the read back and the
    // self-test must notice.
    displays->setGammaWritesIgnored(2, true);
    // Display 3 is the one that has to fail through this error; display 1 is tested earlier and is
    // still expected to pass.
    displays->injectError(Platform::DisplayCall::setGammaTable,
                          Platform::DisplayStatusCode::failure, 1, 3);
    auto access = std::make_shared<CoreGraphicsGammaAccess>(displays);
    SoftwareBrightness brightness(access, kIntel);

    const struct {
        std::uint32_t displayID;
        bool works;
    } cases[] = {{1, true}, {2, false}, {3, false}};
    for (const auto& c : cases) {
        const auto before = access->table(c.displayID);
        ASSERT_TRUE(before.has_value());
        EXPECT_EQ(brightness.isFunctional(c.displayID), c.works) << c.displayID;
        EXPECT_EQ(access->table(c.displayID), before) << c.displayID;
    }
    // The panel still runs its whole identity curve, not a quarter of it.
    const auto panel = displays->gammaTable(1);
    ASSERT_TRUE(panel.has_value());
    EXPECT_FLOAT_EQ(panel->red.back(), 1.0f);
    // With 1024 samples the middle index is 512, and 512 / 1023 is about 0.5005, well within the
    // tolerance.
    EXPECT_NEAR(panel->red[panel->red.size() / 2], 0.5f, 0.01f);
}

TEST(SoftwareBrightness, GammaWorkOfAllDisplaysRunsOneAtATime) {
    auto gamma = std::make_shared<FakeGamma>();
    for (std::uint32_t id = 1; id <= 4; ++id) {
        gamma->tables[id] = calibration(16);
    }
    SoftwareBrightness brightness(gamma, kIntel);
    {
        // The threads join when this block ends, so the overlap count is read after all gamma work
        // has finished.
        std::vector<std::jthread> threads;
        for (std::uint32_t id = 1; id <= 4; ++id) {
            threads.emplace_back([&, id] {
                for (int i = 0; i < 50; ++i) {
                    (void)brightness.isFunctional(id);
                    // Each thread tests its own display but dims the next one, with 4 wrapping
                    // round to 1. Every display is thus used by two threads, and different
                    // displays are busy at the same time, so a lock held per display would not be
                    // enough.
                    brightness.apply(0.5, id % 4 + 1);
                }
            });
        }
    }
    EXPECT_EQ(gamma->overlaps.load(), 0);
}
