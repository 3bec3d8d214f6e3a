/*
 * Checks the conversion between DDC controls and their numeric codes, and the fixed order of the
 * list of cases.
 */
#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "CoreTypes/Model/DDCControl.hpp"

using namespace norvane::CoreTypes;

TEST(DDCControl, RawValuesRoundTripAndUnknownCodesAreRejected) {
    EXPECT_EQ(ddcControlFromRaw(0x60), DDCControl::inputSource);
    EXPECT_EQ(ddcControlFromRaw(0x61), std::nullopt);
    EXPECT_EQ(ddcControlFromRaw(0), std::nullopt);
    EXPECT_EQ(rawValue(DDCControl::brightness), 16);
    EXPECT_EQ(rawValue(DDCControl::powerMode), 214);
    // Goes through the list, so a control added there but not to the conversion from raw codes
    // fails here.
    for (const DDCControl c : ddcControlAllCases) {
        EXPECT_EQ(ddcControlFromRaw(rawValue(c)), c);
    }
}

TEST(DDCControl, AllCasesKeepMenuOrderNotCodeOrder) {
    const std::vector<DDCControl> all(ddcControlAllCases.begin(), ddcControlAllCases.end());
    EXPECT_EQ(all, (std::vector<DDCControl>{DDCControl::brightness, DDCControl::contrast,
                                            DDCControl::volume, DDCControl::inputSource,
                                            DDCControl::powerMode}));
    // A repeated entry would make the set smaller than the list.
    const std::unordered_set<DDCControl> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), all.size());
    // The text form carries the qualified type name, not just the case.
    EXPECT_EQ(textForm(DDCControl::powerMode), "CoreTypes.DDCControl.powerMode");
}
