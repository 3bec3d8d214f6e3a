/*
 * Checks the app's constant names against literal text and the prefix they share, then the update
 * address and the support directory. The directory follows HOME, so the last test overrides that
 * variable, one block at a time.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "CoreTypes/AppIdentity.hpp"
#include "TempFolder.hpp"

using norvane::CoreTypes::AppIdentity;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

TEST(AppIdentity, NamesDeriveFromOnePrefix) {
    const std::string prefix(AppIdentity::logSubsystem);
    EXPECT_EQ(std::count(prefix.begin(), prefix.end(), '.'), 1) << "two-label reverse domain";
    EXPECT_EQ(AppIdentity::bundleID, prefix + ".app");
    EXPECT_EQ(AppIdentity::daemonLabel, prefix + ".daemon");
    EXPECT_EQ(AppIdentity::daemonPlistName(), std::string(AppIdentity::daemonLabel) + ".plist");

    EXPECT_EQ(AppIdentity::name, "Norvane");
    EXPECT_EQ(AppIdentity::urlScheme, "norvane");
    EXPECT_EQ(AppIdentity::cliName, "nvctl");
    EXPECT_EQ(AppIdentity::daemonName, "norvaned");
    EXPECT_EQ(AppIdentity::supportDir, "~/Library/Application Support/Norvane");
    EXPECT_EQ(AppIdentity::virtualDisplayVendorID, 20054u);
}

TEST(AppIdentity, UpdateManifestIsASecureReleaseJsonAddressMadeOnce) {
    const auto& url = AppIdentity::updateManifestURL();
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->starts_with("https://")) << *url;
    EXPECT_TRUE(url->ends_with("/release.json")) << *url;
    // Compares addresses, not text: each call must hand out the same object, so a reference kept
    // by a caller stays good.
    EXPECT_EQ(&AppIdentity::updateManifestURL(), &url);
}

TEST(AppIdentity, SupportDirectoryExpandsTheHomeOfTheRunningUser) {
    TempFolder home;
    {
        // The override lasts until the closing brace, so it is over before the next block starts
        // its own.
        ScopedEnv env("HOME", home.path().string());
        EXPECT_EQ(AppIdentity::supportDirectoryURL(),
                  home.path() / "Library" / "Application Support" / "Norvane");
        EXPECT_FALSE(std::filesystem::exists(home.path() / "Library")) << "reading creates nothing";
    }
    {
        ScopedEnv env("HOME", std::nullopt);
        // Without HOME the expected directory comes from the user's passwd entry, so the test
        // looks up the same entry.
        const passwd* pw = ::getpwuid(::getuid());
        ASSERT_NE(pw, nullptr);
        EXPECT_EQ(AppIdentity::supportDirectoryURL(),
                  std::filesystem::path(pw->pw_dir) / "Library/Application Support/Norvane");
    }
}
