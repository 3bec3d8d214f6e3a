/*
 * Checks Uuid as text and as random bytes: parsing reads the hyphenated form in lower or upper
 * case, printing gives upper case, and random values carry the version and variant bits.
 */
#include <gtest/gtest.h>

#include <set>

#include "CoreTypes/Uuid.hpp"

using norvane::CoreTypes::Uuid;

TEST(Uuid, TextRoundTripIsUpperCase) {
    const auto u = Uuid::parse("5e1f7e57-0000-4000-8000-00000000000a");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->string(), "5E1F7E57-0000-4000-8000-00000000000A");
    EXPECT_EQ(Uuid::parse(u->string()), u);
}

TEST(Uuid, RejectsAnythingButTheHyphenatedForm) {
    for (const char* bad :
         {"", "{5E1F7E57-0000-4000-8000-000000000001}", "5E1F7E5700004000800000000000001",
          " 5E1F7E57-0000-4000-8000-000000000001", "5E1F7E57-0000-4000-8000-00000000000G",
          "5E1F7E57+0000-4000-8000-000000000001"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Uuid, RandomIsVersion4AndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        const Uuid u = Uuid::random();
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        // The top two bits of byte 8 hold the variant, binary 10, so the byte lies between 0x80
        // and 0xBF.
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
}
