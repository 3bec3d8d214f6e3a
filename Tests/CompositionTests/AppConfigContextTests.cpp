/*
 * Exercises the reading and writing of the configuration through AppConfigContext, with an
 * in-memory store behind it. Each test starts from three groups, the second recorded as active,
 * one deletion and one setting switched on, so a save that dropped anything besides the group it
 * changes would show. Time comes from a manual wall clock that stands still, which makes the
 * stamps on saved groups exact. Results are read straight from the store, whose load and save
 * errors can be switched on.
 */
#include <gtest/gtest.h>

#include "Composition/AppConfigContext.hpp"
#include "CompositionTestSupport.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Support/LockBox.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using testing::MemoryStore;
using testing::namedGroup;

// The store is filled after `context` has been built, because members are initialized before the
// constructor body runs. The tests therefore depend on the context loading when it is called, not
// when it is made.
struct ContextTest : ::testing::Test {
    ContextTest() {
        store->stored.groups = {namedGroup(1, "Work"), namedGroup(2, "Home"),
                                namedGroup(3, "Desk")};
        store->stored.activeGroupID = store->stored.groups[1].id;
        store->stored.settings.autoCaptureLayout = true;
        store->stored.deletedGroups[namedGroup(9, "x").id] = Date{50};
    }
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    // The fraction tells cutting from rounding: 1'700'000'012.7 has to be saved as 1'700'000'012,
    // where rounding would give 1'700'000'013.
    std::shared_ptr<ManualWallClock> wall =
        std::make_shared<ManualWallClock>(Date::fromUnixSeconds(1'700'000'012.7));
    AppConfigContext context{store, "2.0", nullptr, nullptr, wall};
};

TEST_F(ContextTest, SaveReplacesTheGroupInPlaceStampedToTheSecond) {
    DisplayGroup changed = namedGroup(2, "Home office");
    changed.protectedDisplays.insert(DisplayRef::physical("DELL"));
    context.save(changed);

    changed.modifiedAt = Date::fromUnixSeconds(1'700'000'012);
    ASSERT_EQ(store->stored.groups.size(), 3U);
    EXPECT_EQ(store->stored.groups[1], changed);
    EXPECT_EQ(store->stored.groups[0].name, "Work");
    EXPECT_EQ(store->stored.groups[2].name, "Desk");
    EXPECT_EQ(store->stored.activeGroupID, namedGroup(2, "").id);
    EXPECT_TRUE(store->stored.settings.autoCaptureLayout);
    EXPECT_EQ(store->stored.deletedGroups.size(), 1U);

    // Another capture in the same second is still the later change.
    context.save(changed);
    // The clock has not moved, so its own second is 012 again, equal to the stamp already stored.
    // The second save goes one past it, to 013.
    EXPECT_EQ(store->stored.groups[1].modifiedAt, Date::fromUnixSeconds(1'700'000'013));
}

// A capture without a name: the group and its record as the active one go
// in one save, or neither does.
TEST_F(ContextTest, SaveAsActiveRecordsTheGroupInTheSameSave) {
    DisplayGroup changed = namedGroup(3, "Desk");
    changed.protectedDisplays.insert(DisplayRef::physical("DELL"));
    context.saveAsActive(changed);
    EXPECT_EQ(store->saves, 1);
    // The fixture records group 2 as active, so this holds only if the save changed the record.
    EXPECT_EQ(store->stored.activeGroupID, changed.id);
    EXPECT_EQ(store->stored.groups[2].protectedDisplays, changed.protectedDisplays);
    EXPECT_EQ(store->stored.groups[2].modifiedAt, Date::fromUnixSeconds(1'700'000'012));
    EXPECT_EQ(store->stored.groups[1].name, "Home");
}

TEST_F(ContextTest, SavingAGroupThatIsGoneWritesNothing) {
    for (const bool asActive : {false, true}) {
        try {
            if (asActive) {
                context.saveAsActive(namedGroup(7, "Deleted meanwhile"));
            } else {
                context.save(namedGroup(7, "Deleted meanwhile"));
            }
            FAIL() << "saved";
        } catch (const PersistenceError& e) {
            EXPECT_EQ(e,
                      PersistenceError::writeFailed("the group being captured no longer exists"));
        }
        // The store carries over from one round to the next, so the second round's 0 covers both
        // ways of saving.
        EXPECT_EQ(store->saves, 0);
        EXPECT_EQ(store->stored.activeGroupID, namedGroup(2, "").id);
    }
}

TEST_F(ContextTest, SaveHandsOnTheStoresErrors) {
    // A save loads first, and a failed load has to end it: going on would replace a file whose
    // contents are unknown.
    store->loadError = PersistenceError::unsupportedSchemaVersion(9);
    EXPECT_THROW(context.save(namedGroup(1, "Work")), PersistenceError);
    EXPECT_EQ(store->saves, 0);

    store->loadError.reset();
    store->saveError = PersistenceError::writeFailed("read-only");
    try {
        context.save(namedGroup(1, "Work"));
        FAIL() << "saved";
    } catch (const PersistenceError& e) {
        EXPECT_EQ(e, PersistenceError::writeFailed("read-only"));
    }
}

TEST_F(ContextTest, UnreadableConfigurationReadsAsEmptyAndIsLoggedEachTime) {
    ScopedLogCapture capture;
    EXPECT_EQ(context.currentConfig(), store->stored);
    EXPECT_TRUE(capture->lines().empty());

    // Reading treats the same kind of error differently from saving: it yields an empty
    // configuration and a log line instead of an exception.
    store->loadError = PersistenceError::unreadable("permission denied");
    EXPECT_EQ(context.currentConfig(), Config::empty());
    EXPECT_EQ(context.currentConfig(), Config::empty());
    const CapturedLine line{"app", LogLevel::error,
                            "CLI could not read config: unreadable(reason: \"permission denied\")"};
    EXPECT_EQ(capture->lines(), (std::vector<CapturedLine>{line, line}));
}

TEST_F(ContextTest, DescriptionsComeFromTheGivenFunctionsOrAreAbsent) {
    EXPECT_EQ(context.appVersion(), "2.0");
    // The fixture passes null for both functions, which reads as no description at all.
    EXPECT_EQ(context.cloudSyncDescription(), std::nullopt);
    EXPECT_EQ(context.loginWindowServiceDescription(), std::nullopt);

    const AppConfigContext described(
        store, std::nullopt, [] { return std::optional<std::string>("synced 2 min ago"); },
        [] { return std::optional<std::string>("registered"); });
    EXPECT_EQ(described.appVersion(), std::nullopt);
    AppConfigContext copy = described;  // a plain value
    EXPECT_EQ(copy.cloudSyncDescription(), "synced 2 min ago");
    EXPECT_EQ(copy.loginWindowServiceDescription(), "registered");
}

}  // namespace
}  // namespace norvane::Composition
