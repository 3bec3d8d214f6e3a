/*
 * Checks how the shared part of a configuration, its groups and deletions, is published to and
 * fetched from a key-value store, with a simulated store standing in for the platform's. The
 * simulated store and the cloud store share one notification center, so a change posted by the
 * first reaches an observer registered through the second. Results are compared as
 * ConfigMerge::Shared values, and the simulated store's count of sets tells a real write from a
 * skipped one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "Persistence/Cloud/CloudConfigStore.hpp"
#include "Platform/KeyValueStore/SimulatedKeyValueStore.hpp"
#include "Platform/PlatformServices.hpp"

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
using norvane::Platform::Bytes;
using norvane::Platform::NotificationCenter;
using norvane::Platform::ScopedPlatform;
using norvane::Platform::SimulatedKeyValueStore;

namespace {

// The ID has to be a well-formed UUID, since the parsed result is used without a check.
DisplayGroup group(const char* id, const char* name, double modifiedAt) {
    DisplayGroup g;
    g.id = *Uuid::parse(id);
    g.name = name;
    g.symbol = "display";
    g.mainDisplayRef = DisplayRef::physical("BUILTIN");
    g.modifiedAt = Date{modifiedAt};
    return g;
}

// Two groups and one deletion, so that both parts of the published value have something in them.
Config library() {
    Config c;
    c.groups = {group("11111111-1111-4111-8111-111111111111", "Desk/Home", 700000000),
                group("22222222-2222-4222-8222-222222222222", "Travel", 700000100)};
    c.deletedGroups = {{*Uuid::parse("33333333-3333-4333-8333-333333333333"), Date{690000000}}};
    return c;
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class CloudConfigStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<NotificationCenter> center_ = std::make_shared<NotificationCenter>();
    std::shared_ptr<SimulatedKeyValueStore> platform_ =
        std::make_shared<SimulatedKeyValueStore>(center_);
    // Installed before store_ is made and removed after it is gone, since members are built in
    // order and destroyed in reverse.
    ScopedPlatform machine_{{.notifications = center_, .keyValueStore = platform_}};
    std::shared_ptr<SystemUbiquitousStore> store_ = std::make_shared<SystemUbiquitousStore>();
    CloudConfigStore cloud_{store_, center_};
};

TEST_F(CloudConfigStoreTest, AnUnavailableStoreIsLeftAloneWithoutErrors) {
    platform_->setAvailable(false);
    // The planted value differs from anything library() would encode to, so a write despite the
    // store being unavailable would show in the last check.
    platform_->simulateExternalChange(CloudConfigStore::key,
                                      Bytes{'{', '}'});  // whatever is there stays

    EXPECT_EQ(cloud_.availability(),
              CloudSyncAvailability::unavailable(
                  "iCloud key-value storage is not usable: this build is not entitled, or no "
                  "iCloud account is signed in on this Mac."));
    EXPECT_NO_THROW(cloud_.publish(library()));
    // False here means that nothing was written, not that the stored value already matched.
    EXPECT_FALSE(cloud_.publishIfChanged(library()));
    EXPECT_EQ(cloud_.fetch(), std::nullopt);
    EXPECT_EQ(platform_->setCount(), 0U);
    EXPECT_EQ(platform_->data(CloudConfigStore::key), (Bytes{'{', '}'}));
}

TEST_F(CloudConfigStoreTest, AMissingPlatformStoreIsUnavailable) {
    // Replaces the fixture's services until the test ends, this time with no key-value store at
    // all.
    ScopedPlatform withoutStore({.notifications = center_});
    CloudConfigStore cloud(std::make_shared<SystemUbiquitousStore>(), center_);
    EXPECT_FALSE(cloud.availability().isAvailable());
    EXPECT_NO_THROW(cloud.publish(library()));
    EXPECT_EQ(cloud.fetch(), std::nullopt);
}

TEST_F(CloudConfigStoreTest, PublishesTheLibraryAsCompactJsonData) {
    cloud_.publish(library());
    const auto stored = platform_->data(CloudConfigStore::key);
    ASSERT_TRUE(stored.has_value());
    const std::string json = text(*stored);
    EXPECT_TRUE(json.starts_with(R"({"groups":[{"id":"11111111-1111-4111-8111-111111111111",)"))
        << json;
    // The encoder writes a slash as \/, so the name appears escaped in the stored text.
    EXPECT_NE(json.find(R"("name":"Desk\/Home")"), std::string::npos) << json;
    // Deletions are stored as one flat array in which each ID is followed by its date, not as an
    // object keyed by ID.
    EXPECT_NE(json.find(R"(],"deletedGroups":["33333333-3333-4333-8333-333333333333",690000000]})"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_EQ(cloud_.fetch(), ConfigMerge::Shared(library()));
    EXPECT_GE(platform_->synchronizeCount(), 1U);
}

TEST_F(CloudConfigStoreTest, PublishesOnlyWhatDiffers) {
    EXPECT_TRUE(cloud_.publishIfChanged(library()));
    EXPECT_FALSE(cloud_.publishIfChanged(library()));
    EXPECT_EQ(platform_->setCount(), 1U);

    auto changed = library();
    // Only one date moves, from 700000100 to 700000200, and that alone is enough to publish again.
    changed.groups[1].modifiedAt = Date{700000200};
    EXPECT_TRUE(cloud_.publishIfChanged(changed));
    EXPECT_EQ(cloud_.fetch(), ConfigMerge::Shared(changed));

    // Each machine keeps its own order, so an order alone is no change.
    auto reordered = changed;
    std::swap(reordered.groups[0], reordered.groups[1]);
    EXPECT_FALSE(cloud_.publishIfChanged(reordered));
    auto swappedContents = reordered;
    // The IDs stay where they are and only the names trade places, so each group now differs from
    // the stored one with its ID. This tells a comparison by ID from one that merely looks for the
    // same set of names.
    std::swap(swappedContents.groups[0].name, swappedContents.groups[1].name);
    EXPECT_TRUE(cloud_.publishIfChanged(swappedContents));

    auto tombstoned = swappedContents;
    tombstoned.deletedGroups.clear();
    EXPECT_TRUE(cloud_.publishIfChanged(tombstoned));

    // Fields outside the library do not count.
    auto activated = tombstoned;
    activated.activeGroupID = activated.groups[0].id;
    EXPECT_FALSE(cloud_.publishIfChanged(activated));
    // Four writes: the first publish, the new date, the swapped names and the cleared deletions.
    // The repeat, the reordering and the activation added none.
    EXPECT_EQ(platform_->setCount(), 4U);
}

TEST_F(CloudConfigStoreTest, UnreadableStoredValuesAreOverwritten) {
    struct Case {
        const char* what;
        SimulatedKeyValueStore::Value value;
    };
    // The last case is a valid library stored as text: the type of the value matters as well as
    // its contents.
    const Case cases[] = {
        {"not JSON", Bytes{'n', 'o', 'p', 'e'}},
        {"not a library", Bytes{'[', ']'}},
        {"text instead of data", std::string(R"({"groups":[],"deletedGroups":[]})")},
    };
    for (const auto& c : cases) {
        // Overwrites the good library that the previous pass published, so each case starts from
        // an unreadable value.
        platform_->simulateExternalChange(CloudConfigStore::key, c.value);
        EXPECT_EQ(cloud_.fetch(), std::nullopt) << c.what;
        EXPECT_TRUE(cloud_.publishIfChanged(library())) << c.what;
        EXPECT_EQ(cloud_.fetch(), ConfigMerge::Shared(library())) << c.what;
    }
}

TEST_F(CloudConfigStoreTest, ALibraryThatCannotBeEncodedFailsAndLeavesTheStoreAlone) {
    cloud_.publish(library());
    auto broken = library();
    // JSON has no way to write NaN, so the encoding has to fail.
    broken.groups[0].layout[DisplayRef::physical("BUILTIN")] = {
        std::numeric_limits<double>::quiet_NaN(), 0};
    try {
        (void)cloud_.publishIfChanged(broken);
        FAIL() << "published a non-finite number";
    } catch (const PersistenceError& e) {
        ASSERT_TRUE(e.is<PersistenceError::WriteFailed>());
        EXPECT_NE(e.as<PersistenceError::WriteFailed>()->reason.find("non-finite"),
                  std::string::npos)
            << e.description();
    }
    // The one set is the first publish: the failure came before the store was touched, and the
    // good library can still be fetched.
    EXPECT_EQ(platform_->setCount(), 1U);
    EXPECT_EQ(cloud_.fetch(), ConfigMerge::Shared(library()));
}

// A second call to observeChanges replaces the first callback. The observer count of 1 shows that
// the earlier registration was removed, not just silenced.
TEST_F(CloudConfigStoreTest, OnlyTheLatestObserverHearsOfChanges) {
    int first = 0;
    int second = 0;
    cloud_.observeChanges([&] { ++first; });
    cloud_.observeChanges([&] { ++second; });
    platform_->postExternalChange();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(center_->observerCount(store_->didChangeNotificationName()), 1U);
}

// The fixture's own cloud_ never observes here, so the count drops to zero once the inner store is
// gone. An observer left behind would still call a lambda that refers to this test's local
// counter.
TEST_F(CloudConfigStoreTest, DestroyingTheStoreRemovesItsObserver) {
    int calls = 0;
    {
        CloudConfigStore cloud(store_, center_);
        cloud.observeChanges([&] { ++calls; });
    }
    platform_->postExternalChange();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(center_->observerCount(store_->didChangeNotificationName()), 0U);
}

}  // namespace
