/*
 * Checks which files a support bundle takes from a directory tree and what it reports about the
 * rest. The tests build real files, links and a pipe in a temporary folder, run a new collector
 * over them and compare the outcome: items for accepted files, notes for refusals, and the
 * resolved root. The last test calls the static path helper directly, without a walk.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "DiagnosticsTestSupport.hpp"
#include "Diagnostics/SupportDirectoryCollector.hpp"

namespace norvane::Diagnostics {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using Item = SupportDirectoryCollector::Item;

constexpr std::int64_t kFileLimit = 4194304;
constexpr std::int64_t kTotalLimit = 16777216;

struct CollectorTest : ::testing::Test {
    TempFolder temp;
    // One level below the temporary folder, so a test can put files outside the root that are
    // still removed with it.
    fs::path root = temp.path() / "Norvane";
    CollectorTest() { fs::create_directories(root); }

    SupportDirectoryCollector::Outcome collect(const fs::path& at) const {
        return SupportDirectoryCollector{at}.collect();
    }
    std::vector<std::string> paths(const SupportDirectoryCollector::Outcome& outcome) const {
        std::vector<std::string> out;
        for (const auto& item : outcome.items) {
            out.push_back(item.relativePath);
        }
        return out;
    }
};

TEST_F(CollectorTest, TheLimitsAreInclusiveAndTheWalkGoesOnPastARefusal) {
    // Walked in name order: a 4 MiB file, one byte over, three more 4 MiB
    // files reach exactly 16 MiB, then nothing fits but an empty file.
    writeSizedFile(root / "a.bin", kFileLimit);
    writeSizedFile(root / "b.bin", kFileLimit + 1);
    writeSizedFile(root / "c.bin", kFileLimit);
    writeSizedFile(root / "d.bin", kFileLimit);
    writeSizedFile(root / "e.bin", kFileLimit);
    // The accepted files a, c, d and e already total 4 x 4194304 = 16777216 bytes, so one more
    // byte is refused while zero bytes still fit. The refused b.bin must not count towards the
    // total, or e.bin would be refused too.
    writeSizedFile(root / "f.bin", 1);
    writeSizedFile(root / "g.bin", 0);

    const auto outcome = collect(root);
    // Items carry absolute paths below the canonical root, and the temporary folder may itself be
    // reached through a link, so the expected paths are built from the resolved form.
    const fs::path resolved = fs::canonical(root);
    EXPECT_EQ(outcome.items, (std::vector<Item>{{"a.bin", resolved / "a.bin", kFileLimit},
                                                {"c.bin", resolved / "c.bin", kFileLimit},
                                                {"d.bin", resolved / "d.bin", kFileLimit},
                                                {"e.bin", resolved / "e.bin", kFileLimit},
                                                {"g.bin", resolved / "g.bin", 0}}));
    EXPECT_EQ(outcome.notes, (std::vector<std::string>{
                                 "b.bin: 4194305 bytes, over the per-file limit",
                                 "f.bin: skipped, bundle size limit reached"}));
}

TEST_F(CollectorTest, LinksAreNotedByNameHiddenItemsAndSpecialFilesAreSkippedSilently) {
    writeFile(root / "Backups" / "config.json", "{}");
    writeFile(root / "Backups" / "Old" / "x.json", "[]");
    writeFile(root / ".hidden", "secret");
    writeFile(root / ".cache" / "inside.json", "{}");
    writeFile(temp.path() / "outside.txt", "not ours");
    fs::create_symlink(temp.path() / "outside.txt", root / "Backups" / "escape.txt");
    // This link points at the parent of the root, so a walk that followed it would come back to
    // the root and never end.
    fs::create_directory_symlink(temp.path(), root / "linked-folder");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

    const auto outcome = collect(root);
    // Names compare by character code, so the capital O of "Old" sorts before the c of
    // "config.json".
    EXPECT_EQ(paths(outcome), (std::vector<std::string>{"Backups/Old/x.json",
                                                        "Backups/config.json"}));
    EXPECT_EQ(outcome.notes, (std::vector<std::string>{"escape.txt: symbolic link, not followed",
                                                       "linked-folder: symbolic link, not followed"}));
    // The size notes name the path below the root.
    writeSizedFile(root / "Backups" / "huge.json", kFileLimit + 1);
    // Index 1, because the walk finishes Backups, with escape.txt and then huge.json, before it
    // reaches linked-folder.
    EXPECT_EQ(collect(root).notes.at(1), "Backups/huge.json: 4194305 bytes, over the per-file limit");
}

TEST_F(CollectorTest, AnUnusableRootGivesOneNote) {
    writeFile(temp.path() / "plain", "x");
    for (const fs::path& at : {temp.path() / "missing", temp.path() / "plain"}) {
        const auto outcome = collect(at);
        EXPECT_TRUE(outcome.items.empty()) << at;
        EXPECT_EQ(outcome.notes,
                  std::vector<std::string>{"support directory not present or unreadable"})
            << at;
    }
    // A root that exists but holds nothing is a valid result, told apart from an unusable one by
    // the absence of a note.
    const auto empty = collect(root);
    EXPECT_TRUE(empty.items.empty());
    EXPECT_TRUE(empty.notes.empty());
}

TEST_F(CollectorTest, ARootReachedThroughALinkIsResolvedOnce) {
    writeFile(root / "Backups" / "config.json", "{}");
    TempFolder elsewhere;
    const fs::path linked = elsewhere.path() / "link";
    // The link sits in the middle of the path to the root. Links above the root are resolved,
    // unlike links found below it, which are noted and not followed.
    fs::create_directory_symlink(temp.path(), linked);
    const auto outcome = collect(linked / "Norvane");

    EXPECT_EQ(paths(outcome), std::vector<std::string>{"Backups/config.json"});
    EXPECT_TRUE(outcome.notes.empty());
    EXPECT_EQ(outcome.resolvedRoot, fs::canonical(root));
}

TEST(SupportDirectoryCollectorRelativePath, IsThePathBelowTheRootOrNothing) {
    TempFolder temp;
    const fs::path root = fs::canonical(temp.path());
    writeFile(root / "a" / "b.json", "");
    writeFile(root / "rootling", "");
    fs::create_symlink(root / "a" / "b.json", root / "alias");

    EXPECT_EQ(SupportDirectoryCollector::relativePath(root / "a" / "b.json", root), "a/b.json");
    EXPECT_EQ(SupportDirectoryCollector::relativePath(root / "a" / ".." / "rootling", root),
              "rootling");
    // A link is resolved before the comparison, so the answer names its target and not the link.
    EXPECT_EQ(SupportDirectoryCollector::relativePath(root / "alias", root), "a/b.json");
    // The root itself has no path below it, which gives nothing and not an empty string or a dot.
    EXPECT_EQ(SupportDirectoryCollector::relativePath(root / "a" / "b.json", root / "a" / "b.json"),
              std::nullopt);
    EXPECT_EQ(SupportDirectoryCollector::relativePath(root.parent_path(), root), std::nullopt);
    EXPECT_EQ(SupportDirectoryCollector::relativePath(root / "missing", root), std::nullopt);
}

}  // namespace
}  // namespace norvane::Diagnostics
