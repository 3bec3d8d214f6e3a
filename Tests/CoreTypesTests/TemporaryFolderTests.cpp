/*
 * Checks how a folder for temporary files is chosen from TMPDIR and a fallback, and what is said
 * when a candidate is passed over. Each test is a table of TMPDIR values: every row that runs sets
 * the variable through a ScopedEnv living for one loop pass, calls the function, and compares the
 * result. The folders named in the rows lie in a TempFolder made before the test alters TMPDIR, so
 * the caller's own setting decides where they are. Rows with a read-only folder are passed over
 * for a user who can write there anyway, and the test then ends as skipped.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "CoreTypes/Support/TemporaryFolder.hpp"
#include "TempFolder.hpp"

namespace norvane::CoreTypes {
namespace {

namespace fs = std::filesystem;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

TEST(TemporaryFolder, TMPDIRIsTakenWhereFilesCanBeMadeThereElseTheFallbackAndWhyIsSaid) {
    const TempFolder temp;
    const fs::path folder = temp.path() / "folder";
    const fs::path readOnly = temp.path() / "read-only";
    const fs::path file = temp.path() / "file";
    const fs::path missing = temp.path() / "missing";
    fs::create_directories(folder);
    fs::create_directories(readOnly);
    // Read and search but no write: the folder can be entered, yet nothing can be made in it.
    // Being empty, it can still be removed through its writable parent.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    std::ofstream(file) << "not a folder";

    struct Case {
        std::optional<std::string> tmpdir;
        fs::path fallback;
        TemporaryFolder expected;
    };
    // The reason expected wherever TMPDIR names the missing folder. It stands alone when the
    // fallback works, and is followed by "; " and the fallback's own error when neither does.
    const std::string tmpdir = "TMPDIR (" + missing.string() + "): No such file or directory";
    // An unset or empty TMPDIR counts as no choice, so the fallback is taken without a word. A
    // usable TMPDIR wins before the fallback is judged: in the third row the fallback is a plain
    // file, and nothing is said of it. When both fail, there is no path, only reasons.
    const Case cases[] = {
        {std::nullopt, folder, {folder, ""}},
        {"", folder, {folder, ""}},
        {folder.string(), file, {folder, ""}},
        {missing.string(), folder, {folder, tmpdir}},
        {file.string(), folder, {folder, "TMPDIR (" + file.string() + "): Not a directory"}},
        {readOnly.string(),
         folder,
         {folder, "TMPDIR (" + readOnly.string() + "): Permission denied"}},
        {missing.string(),
         file,
         {std::nullopt, tmpdir + "; " + file.string() + ": Not a directory"}},
        {std::nullopt, missing, {std::nullopt, missing.string() + ": No such file or directory"}},
    };
    // Root writes in any folder: a read-only TMPDIR is one only to a user who is not root.
    const bool writesInReadOnly = ::access(readOnly.c_str(), W_OK) == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or("(unset)") + " then " + c.fallback.string());
        if (c.tmpdir == readOnly.string() && writesInReadOnly) {
            continue;
        }
        const ScopedEnv variable("TMPDIR", c.tmpdir);
        const TemporaryFolder found = findTemporaryFolder(c.fallback);
        // Presence is compared first because value_or("") on the next line would make a missing
        // path look like an empty one.
        EXPECT_EQ(found.path.has_value(), c.expected.path.has_value());
        EXPECT_EQ(found.path.value_or("").string(), c.expected.path.value_or("").string());
        EXPECT_EQ(found.passedOver, c.expected.passedOver);
    }
    if (writesInReadOnly) {
        // Placed after the loop because GTEST_SKIP returns from the test: the other rows have been
        // checked by then.
        GTEST_SKIP() << "every case ran but a read-only TMPDIR, which root writes in: "
                        "that one runs for a user who is not root";
    }
}

TEST(TemporaryFolder, ATMPDIRPassedOverIsReplacedForTheProcessAndAUsableOneIsKept) {
    const TempFolder temp;
    const fs::path missing = temp.path() / "missing";
    struct Case {
        std::optional<std::string> tmpdir;
        std::optional<std::string> afterwards;
        std::string passedOver;
    };
    // A usable TMPDIR is left alone and a missing one becomes /tmp. An unset one stays unset,
    // since nothing was passed over.
    const Case cases[] = {
        {temp.path().string(), temp.path().string(), ""},
        {missing.string(), "/tmp", "TMPDIR (" + missing.string() + "): No such file or directory"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
        const ScopedEnv variable("TMPDIR", c.tmpdir);
        const TemporaryFolder found = useUsableTemporaryFolder();
        EXPECT_EQ(found.passedOver, c.passedOver);
        const char* now = std::getenv("TMPDIR");
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        // Mapping it to nullopt also keeps unset apart from empty.
        EXPECT_EQ(now != nullptr ? std::optional<std::string>(now) : std::nullopt, c.afterwards);
    }
}

TEST(TestsTemporaryFolders, AreMadeInTMPDIRWhereTheyCanBeElseInTmp) {
    const TempFolder temp;
    const fs::path folder = temp.path() / "folder";
    // With its slash this adds 61 bytes, and "/norvane-test-XXXXXX" adds 20 more, so a folder made
    // here is 81 bytes longer than temp's path. The table counts on that being over the short
    // bound.
    const fs::path deep = temp.path() / std::string(60, 'd');
    const fs::path readOnly = temp.path() / "read-only";
    const fs::path file = temp.path() / "file";
    const fs::path colon = temp.path() / "a:b";
    for (const auto& made : {folder, deep, readOnly, colon}) {
        fs::create_directories(made);
    }
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    std::ofstream(file) << "not a folder";

    struct Case {
        fs::path tmpdir;
        fs::path plain;
        fs::path shortOne;
        fs::path colonFree;
        fs::path shortAndColonFree;
    };
    // A short folder goes in TMPDIR only while its whole path fits the bound,
    // and one without ':' only while TMPDIR holds none; both depend on the
    // caller's own TMPDIR, in which `temp` lies.
    const auto fits = [](const fs::path& base) {
        // Measures the whole path a new folder would have: the base, a slash, and a 19-byte name
        // made of the prefix used below and six more characters.
        return (base / "norvane-test-XXXXXX").string().size() <=
               norvane::testing::kShortFolderBytes;
    };
    const auto plainName = [](const fs::path& base) {
        return base.string().find(':') == std::string::npos;
    };
    const auto in = [](const fs::path& base, bool takes) {
        return takes ? base : fs::path("/tmp");
    };
    // Each row gives TMPDIR, then the parent expected for a plain, a short, a colon-free, and a
    // short and colon-free folder. The first three rows can hold a folder, so only the extra
    // demands send one to /tmp; the last three cannot, so all four go there.
    const Case cases[] = {
        {folder, folder, in(folder, fits(folder)), in(folder, plainName(folder)),
         in(folder, fits(folder) && plainName(folder))},
        {deep, deep, "/tmp", in(deep, plainName(deep)), "/tmp"},
        {colon, colon, in(colon, fits(colon)), "/tmp", "/tmp"},
        {temp.path() / "missing", "/tmp", "/tmp", "/tmp", "/tmp"},
        {file, "/tmp", "/tmp", "/tmp", "/tmp"},
        {readOnly, "/tmp", "/tmp", "/tmp", "/tmp"},
    };
    const bool writesInReadOnly = ::access(readOnly.c_str(), W_OK) == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir.string());
        if (c.tmpdir == readOnly && writesInReadOnly) {
            continue;
        }
        const ScopedEnv variable("TMPDIR", c.tmpdir.string());
        // All four folders are made while this list is built, before the first check, and so under
        // the TMPDIR set just above.
        for (const auto& [made, expected] :
             {std::pair{norvane::testing::makeFreshFolder("norvane-test-"), c.plain},
              std::pair{
                  norvane::testing::makeFreshFolder("norvane-test-", norvane::testing::shortPath),
                  c.shortOne},
              std::pair{
                  norvane::testing::makeFreshFolder("norvane-test-", norvane::testing::colonFree),
                  c.colonFree},
              std::pair{
                  norvane::testing::makeFreshFolder("norvane-test-", norvane::testing::shortPath,
                                                    norvane::testing::colonFree),
                  c.shortAndColonFree}}) {
            EXPECT_EQ(made.parent_path().string(), expected.string());
            EXPECT_TRUE(fs::is_directory(made));
            // Needed because folders that fell back to /tmp lie outside `temp`, whose destructor
            // would not reach them. remove takes away only an empty folder.
            fs::remove(made);
        }
    }
    if (writesInReadOnly) {
        GTEST_SKIP() << "every case ran but a read-only TMPDIR, which root writes in: "
                        "that one runs for a user who is not root";
    }
}

}  // namespace
}  // namespace norvane::CoreTypes
