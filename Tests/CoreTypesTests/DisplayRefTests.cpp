/*
 * Tests DisplayRef, which refers to a display either by a virtual display's UUID or by a physical
 * display's identifier text, together with two things built on such identifiers: the serial number
 * made from a UUID and the one-line key that DisplayRefKey writes and reads back. The remaining
 * tests cover what containers need from a reference, namely equality, hashing and ordering.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "CoreTypes/Model/DisplayRef.hpp"

using namespace norvane::CoreTypes;

namespace {
// For literals known to be valid: the parse result is dereferenced without a check.
Uuid uuid(const char* text) {
    return *Uuid::parse(text);
}
constexpr const char* kUuidText = "5E1F7E57-0000-4000-8000-000000000001";
}  // namespace

TEST(VirtualDisplaySerial, IsFnv1aOverTheUuidBytes) {
    // Zero bytes leave the xor step without effect, so the 32-bit offset basis 0x811C9DC5 is
    // multiplied sixteen times by the prime 0x01000193, modulo 2^32, which gives 0x69691905.
    EXPECT_EQ(VirtualDisplaySerial::serialNumber(uuid("00000000-0000-0000-0000-000000000000")),
              0x69691905u);
    EXPECT_EQ(VirtualDisplaySerial::serialNumber(uuid(kUuidText)), 0x0650BC9Eu);
    EXPECT_EQ(VirtualDisplaySerial::serialNumber(uuid("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF")),
              0x360779F5u);
}

TEST(DisplayRefKey, WritesAndReadsBackEveryReference) {
    struct Case {
        DisplayRef ref;
        std::string key;
    };
    // Only the first colon separates prefix and payload, so "physical:a:b:c" reads back as
    // "a:b:c". An empty physical identifier is a valid key, unlike an empty UUID below.
    const std::vector<Case> cases = {
        {DisplayRef::virtualDisplay(uuid(kUuidText)), std::string("virtual:") + kUuidText},
        {DisplayRef::physical("37D8832A-2D66-02CA-B9F7-8F30A301B230"),
         "physical:37D8832A-2D66-02CA-B9F7-8F30A301B230"},
        {DisplayRef::physical("1552-41001-0"), "physical:1552-41001-0"},
        {DisplayRef::physical(""), "physical:"},
        {DisplayRef::physical("a:b:c"), "physical:a:b:c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayRefKey::string(c.ref), c.key);
        EXPECT_EQ(DisplayRefKey::ref(c.key), c.ref) << c.key;
    }
}

TEST(DisplayRefKey, LowerCaseUuidReadsAndWritesBackUpperCase) {
    const auto ref = DisplayRefKey::ref("virtual:5e1f7e57-0000-4000-8000-00000000000a");
    ASSERT_TRUE(ref);
    EXPECT_EQ(DisplayRefKey::string(*ref), "virtual:5E1F7E57-0000-4000-8000-00000000000A");
}

TEST(DisplayRefKey, RejectsTextsThatAreNoKey) {
    // The prefix must match in case and be followed by a colon, and the UUID must be in hyphenated
    // form with no braces or spaces around it.
    for (const char* bad : {
             "virtual:not-a-uuid",
             "virtual:",
             "Virtual:5E1F7E57-0000-4000-8000-000000000001",
             "Physical:abc",
             "screen:abc",
             ":abc",
             "",
             "physical",
             "virtual:{5E1F7E57-0000-4000-8000-000000000001}",
             "virtual:5E1F7E5700004000800000000000001",
             "virtual: 5E1F7E57-0000-4000-8000-000000000001",
             "virtual:5E1F7E57-0000-4000-8000-000000000001 ",
         }) {
        EXPECT_EQ(DisplayRefKey::ref(bad), std::nullopt) << bad;
    }
}

TEST(DisplayRef, CasesNeverEqualEvenWithTheSameText) {
    const auto v = DisplayRef::virtualDisplay(uuid(kUuidText));
    const auto p = DisplayRef::physical(kUuidText);
    EXPECT_NE(v, p);
    // Both references carry the same text, so the hashes differ only if the case takes part in
    // them.
    EXPECT_NE(std::hash<DisplayRef>{}(v), std::hash<DisplayRef>{}(p));
    EXPECT_EQ(v, DisplayRef::virtualDisplay(uuid(kUuidText)));
    ASSERT_NE(v.virtualID(), nullptr);
    EXPECT_EQ(*v.virtualID(), uuid(kUuidText));
    EXPECT_EQ(v.colorSyncUUID(), nullptr);
    ASSERT_NE(p.colorSyncUUID(), nullptr);
    EXPECT_EQ(*p.colorSyncUUID(), kUuidText);
    EXPECT_EQ(p.virtualID(), nullptr);
}

TEST(DisplayRef, KeysMapsAndSetsOrderedByCaseThenPayload) {
    const auto v1 = DisplayRef::virtualDisplay(uuid("00000000-0000-0000-0000-000000000001"));
    const auto v2 = DisplayRef::virtualDisplay(uuid("00000000-0000-0000-0000-000000000002"));
    const auto pa = DisplayRef::physical("A");
    const auto pb = DisplayRef::physical("B");
    // The entries go in out of order and must come out as 1, 2, 3, 4: virtual before physical,
    // then by payload.
    std::map<DisplayRef, int> ordered{{pb, 4}, {v2, 2}, {pa, 3}, {v1, 1}};
    std::vector<DisplayRef> keys;
    for (const auto& [k, _] : ordered) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<DisplayRef>{v1, v2, pa, pb}));

    // The second "A" equals pa, so five entries leave four.
    const std::unordered_set<DisplayRef> set{v1, v2, pa, pb, DisplayRef::physical("A")};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_TRUE(
        set.contains(DisplayRef::virtualDisplay(uuid("00000000-0000-0000-0000-000000000002"))));
}
