#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "DesignSystem/Components/NVDisplayTile.hpp"
#include "DesignSystem/Components/NVErrorBanner.hpp"
#include "DesignSystem/Components/NVInlineEditor.hpp"

using namespace norvane::DesignSystem;
using Kind = NVDisplayTile::Kind;
using Model = NVDisplayTile::Model;

TEST(DisplayTile, SpokenState) {
    struct Case {
        Model model;
        std::string expected;
    };
    for (const auto& c : {
             Case{{"a", "Studio", "2560 × 1440", Kind::external, true, true},
                  "External display, 2560 × 1440, Main display, Asleep"},
             Case{{"b", "Panel", std::nullopt, Kind::builtin, true, false},
                  "Built-in display, Main display"},
             Case{{"c", "Side", std::nullopt, Kind::virtualDisplay, false, true},
                  "Virtual display, Asleep"},
             Case{{"d", "Plain", std::nullopt, Kind::external, false, false}, "External display"},
             Case{{"e", "Sized", "", Kind::builtin, false, false}, "Built-in display, "},
         }) {
        EXPECT_EQ(c.model.spokenState(), c.expected);
    }
}

TEST(DisplayTile, KindsSymbolsAndModelIdentity) {
    EXPECT_EQ(NVDisplayTile::allKinds,
              (std::array{Kind::builtin, Kind::external, Kind::virtualDisplay}));
    EXPECT_EQ(NVDisplayTile::symbol(Kind::builtin), "laptopcomputer");
    EXPECT_EQ(NVDisplayTile::symbol(Kind::external), "display");
    EXPECT_EQ(NVDisplayTile::symbol(Kind::virtualDisplay), "rectangle.on.rectangle");

    const Model withDetail{"x", "Desk", "1920 × 1080", Kind::external, false, false};
    Model emptyDetail = withDetail;
    emptyDetail.detail = "";
    Model noDetail = withDetail;
    noDetail.detail.reset();
    EXPECT_NE(emptyDetail, noDetail);
    const std::unordered_set<Model> set{withDetail, emptyDetail, noDetail, withDetail};
    EXPECT_EQ(set.size(), 3u);
}

TEST(ErrorBanner, SeveritiesFixIconColourAndWord) {
    using S = NVErrorBanner::Severity;
    EXPECT_EQ(NVErrorBanner::allSeverities, (std::array{S::error, S::warning, S::info}));
    EXPECT_EQ(NVErrorBanner::symbol(S::error), "exclamationmark.octagon.fill");
    EXPECT_EQ(NVErrorBanner::symbol(S::warning), "exclamationmark.triangle.fill");
    EXPECT_EQ(NVErrorBanner::symbol(S::info), "info.circle.fill");
    EXPECT_EQ(NVErrorBanner::color(S::error), NVColors::danger);
    EXPECT_EQ(NVErrorBanner::color(S::warning), NVColors::warning);
    EXPECT_EQ(NVErrorBanner::color(S::info), NVColors::info);
    EXPECT_EQ(NVErrorBanner::spokenWord(S::error).resolved(), "Error");
    EXPECT_EQ(NVErrorBanner::spokenWord(S::warning).resolved(), "Warning");
    EXPECT_EQ(NVErrorBanner::spokenWord(S::info).resolved(), "Information");
}

TEST(InlineEditor, AcceptedTrimsOrKeepsTheOldValue) {
    struct Case {
        const char* draft;
        const char* expected;
    };
    for (const auto& c : {
             Case{"  Desk  ", "Desk"},
             Case{" \n\t", "Old"},
             Case{"", "Old"},
             Case{"\u00A0Desk\u2028", "Desk"},
             Case{"\u2028 Home Desk \u00A0", "Home Desk"},
             Case{"Old", "Old"},
             Case{"Two  Words", "Two  Words"},
         }) {
        EXPECT_EQ(NVInlineEditor::accepted(c.draft, "Old"), c.expected) << c.draft;
    }
}
