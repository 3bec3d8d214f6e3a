/*
 * Checks the exact identifiers, titles and frame names of the app's two windows, first without a
 * translation and then with a German table in place.
 */
#include <gtest/gtest.h>

#include <array>

#include "Composition/WindowPresenting.hpp"
#include "CoreTypes/Text/Localization.hpp"

using norvane::Composition::WindowPresenting;
using Identifier = WindowPresenting::Identifier;
using namespace norvane::CoreTypes;

TEST(WindowPresenting, IdentifiersTitlesAndFrameNames) {
    EXPECT_EQ(rawValue(Identifier::groups), "groups");
    EXPECT_EQ(rawValue(Identifier::settings), "settings");
    EXPECT_EQ(fromRawValue<Identifier>("settings"), Identifier::settings);
    // Matching is exact: a different capital or an unknown name gives nullopt, not the nearest
    // case.
    EXPECT_EQ(fromRawValue<Identifier>("Settings"), std::nullopt);
    EXPECT_EQ(fromRawValue<Identifier>("editor"), std::nullopt);
    EXPECT_EQ(allCases<Identifier>(), (std::array{Identifier::groups, Identifier::settings}));

    EXPECT_EQ(WindowPresenting::settingsTitle().resolved(), "Norvane Settings");
    EXPECT_EQ(WindowPresenting::groupsTitle().resolved(), "Display Groups");
    EXPECT_EQ(WindowPresenting::frameName("Norvane Settings"),
              "net.norvane.app.window.Norvane Settings");

    // The title is looked up before the frame name is made from it.
    ScopedLocalizationTable german(LocalizationTable{{"%@ Settings", "%@-Einstellungen"}});
    // The table's key holds %@, so the app's name is inserted after the lookup, into the
    // translated pattern.
    EXPECT_EQ(WindowPresenting::settingsTitle().resolved(), "Norvane-Einstellungen");
}
