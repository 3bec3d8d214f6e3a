#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CoreTypes/Support/ResourceBundle.hpp"
#include "CoreTypesTests/TempFolder.hpp"
#include "DesignSystem/Localization/NVLocalization.hpp"
#include "DesignSystem/Localization/NVStrings.hpp"
#include "TestSupport/Locales.hpp"
#include "TestSupport/Paths.hpp"

using namespace norvane::DesignSystem;
using norvane::CoreTypes::allCases;
using norvane::CoreTypes::rawValue;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;
namespace RB = norvane::CoreTypes::ResourceBundle;

namespace {

const std::filesystem::path kFixtureBundle =
    norvane::testing::fixturesDir() / "DesignSystem" / "Norvane_DesignSystem.bundle";

}  // namespace

TEST(DesignSystemTexts, KeysInOrderByteForByte) {
    const std::vector<std::string> expected{
        "Add",
        "Activate",
        "Cancel",
        "Delete",
        "Dismiss",
        "Done",
        "Duplicate",
        "Rename",
        "Try Again",
        "Search",
        "Built-in display",
        "External display",
        "Virtual display",
        "Asleep",
        "Main display",
        "Selected",
        "Error",
        "Information",
        "Warning",
        "Press Return to rename.",
        "Press Return to save, or Escape to cancel.",
    };
    std::vector<std::string> keys;
    for (const auto key : allCases<NVStringKey>()) {
        keys.emplace_back(rawValue(key));
    }
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(NVStrings::retry().key(), "Try Again");
    EXPECT_EQ(NVStrings::inlineEditorCommitHint().key(),
              "Press Return to save, or Escape to cancel.");
}

TEST(DesignSystemTexts, WithoutABundleTheAppTableAndThenEnglishAnswer) {
    // No design-system bundle sits beside the test program.
    ASSERT_EQ(NVLocalization::bundleLocation(), std::nullopt);
    ScopedEnv lang("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(NVStrings::retry().resolved(), "Try Again");
    EXPECT_EQ(NVStrings::inlineEditorCommitHint().resolved(),
              "Press Return to save, or Escape to cancel.");
    norvane::CoreTypes::ScopedLocalizationTable app(
        norvane::CoreTypes::LocalizationTable{{"Done", "Fertig"}});
    EXPECT_EQ(NVStrings::done().resolved(), "Fertig");
    EXPECT_EQ(NVStrings::cancel().resolved(), "Cancel");
}

TEST(DesignSystemTexts, BundleSearchTakesTheFirstCandidateThatHoldsIt) {
    TempFolder temp;
    std::vector<std::optional<std::filesystem::path>> candidates;
    for (const char* folder : {"resources", "codeResources", "program", "codeParent"}) {
        std::filesystem::create_directories(temp.path() / folder);
        candidates.emplace_back(temp.path() / folder);
    }
    const auto name = NVLocalization::bundleName();
    EXPECT_EQ(name, "Norvane_DesignSystem.bundle");
    const auto find = [&] { return RB::firstExisting(candidates, name, RB::Match::anything); };
    EXPECT_EQ(find(), std::nullopt);

    std::filesystem::create_directory(temp.path() / "codeParent" / name);
    EXPECT_EQ(find(), temp.path() / "codeParent" / name);

    std::filesystem::create_directory(temp.path() / "program" / name);
    std::filesystem::create_directory(temp.path() / "resources" / name);
    EXPECT_EQ(find(), temp.path() / "resources" / name);

    // Absent candidates are skipped, keeping the order of the rest.
    candidates[0].reset();
    EXPECT_EQ(find(), temp.path() / "program" / name);

    // The catalogue asks for a folder: a plain file of that name is passed over.
    std::filesystem::remove(temp.path() / "program" / name);
    std::ofstream(temp.path() / "program" / name) << "not a folder";
    EXPECT_EQ(RB::firstExisting(candidates, name, RB::Match::folder),
              temp.path() / "codeParent" / name);
    EXPECT_EQ(find(), temp.path() / "program" / name);
}

TEST(DesignSystemTexts, CurrentLanguageComesFromTheLocaleVariables) {
    struct Case {
        std::optional<std::string> lcAll, lcMessages, lang;
        std::string expected;
    };
    for (const auto& c : {
             Case{std::nullopt, std::nullopt, std::nullopt, "en"},
             Case{std::nullopt, std::nullopt, "de_DE.UTF-8", "de_DE"},
             Case{std::nullopt, "fr_FR", "de_DE.UTF-8", "fr_FR"},
             Case{"pt_BR.UTF-8@latin", "fr_FR", "de_DE", "pt_BR"},
             Case{"", std::nullopt, "nl", "nl"},
             Case{"C.UTF-8", std::nullopt, "de_DE", "en"},
             Case{"POSIX", std::nullopt, std::nullopt, "en"},
         }) {
        ScopedEnv all("LC_ALL", c.lcAll);
        ScopedEnv messages("LC_MESSAGES", c.lcMessages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(NVLocalization::currentLanguage(), c.expected) << c.expected;
    }
}

TEST(DesignSystemTexts, TablesOfTheCurrentLanguageTranslate) {
    const NVStringBundle bundle(kFixtureBundle);
    {
        ScopedEnv lang("LC_ALL", "de_DE.UTF-8");
        const auto language = NVLocalization::currentLanguage();
        EXPECT_EQ(bundle.text("Try Again", language), "Erneut versuchen");
        EXPECT_EQ(bundle.text("Add", language), std::nullopt);  // the caller shows English
    }
    EXPECT_EQ(bundle.text("Cancel", "pt_BR"), "Cancelar");
    EXPECT_EQ(bundle.text("Cancel", "pt"), std::nullopt);
    // A table that is not an object, a missing language and a name that
    // would leave the folder all translate nothing.
    EXPECT_EQ(bundle.text("Try Again", "fr"), std::nullopt);
    EXPECT_EQ(bundle.text("Try Again", "es"), std::nullopt);
    EXPECT_EQ(bundle.text("Try Again", "../DesignSystem/Norvane_DesignSystem.bundle/de"),
              std::nullopt);
}

// A table is JSON as the app's other files are, read alike whatever the
// person's locale: a number in it (a table of someone's own may hold one) is
// read as C reads it, where Pashto's separator of two bytes would trip the
// JSON library.
TEST(DesignSystemTexts, TablesAreReadAlikeInEveryNumberLocale) {
    const TempFolder temp(norvane::testing::colonFree);
    std::ofstream(temp.path() / "de.json")
        << R"({"Cancel": "Abbrechen", "revision": 1.5, "Done": "Fertig"})";
    norvane::testing::inEachNumberLocale(temp.path() / "locales", [&](const std::string&) {
        const NVStringBundle bundle(temp.path());
        EXPECT_EQ(bundle.text("Cancel", "de"), "Abbrechen");
        EXPECT_EQ(bundle.text("Done", "de"), "Fertig");
    });
}

TEST(DesignSystemTexts, ShippedEnglishTableHoldsEveryKey) {
    const NVStringBundle shipped(norvane::testing::resourcesDir() / NVLocalization::bundleName());
    for (const auto key : allCases<NVStringKey>()) {
        EXPECT_EQ(shipped.text(rawValue(key), "en"), std::string(rawValue(key)));
    }
}
