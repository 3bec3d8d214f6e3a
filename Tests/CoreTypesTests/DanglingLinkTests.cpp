/*
 * Table-driven test of danglingLinkOnTheWay, which looks along a path for a symlink that leads
 * nowhere or in a circle. For each case the test makes links in a temporary folder, asks about the
 * path the case returns, and compares describeFrom and whyFrom with the expected texts. Those
 * texts write the folder as @, since its real name is known only once the case runs. The last two
 * cases have links that do reach something, and there the answer must be empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Support/DanglingLink.hpp"
#include "TempFolder.hpp"

namespace norvane::CoreTypes {
namespace {

namespace fs = std::filesystem;
using norvane::testing::TempFolder;

// What stands on a path's way, as told of the path: the link whose target is
// actually missing, at the end of however many links lead to it, or the
// links that lead round; never a link that is there named as missing.
TEST(DanglingLink, NamesTheLinkWhoseTargetIsMissingOrTheLinksThatGoRound) {
    struct Case {
        const char* what;
        /// Makes the links in `t`; returns the path looked at.
        std::function<fs::path(const fs::path& t)> arrange;
        /// `describeFrom` and `whyFrom` of the path, with `@` for the folder;
        /// nothing where no such link stands on the way.
        std::optional<std::string> describe;
        // Differs from `describe` only for a missing target, where it adds "which is not there";
        // for links that go round the two are the same text. Empty, and not looked at, where
        // `describe` holds nothing.
        std::string why;
    };
    const std::vector<Case> cases = {
        {"a single dangling link",
         [](const fs::path& t) {
             // The folder `dots` is not made, and a symlink may be created with a target that does
             // not exist, so this leaves a dangling link.
             fs::create_symlink(t / "dots" / "config.json", t / "config.json");
             return t / "config.json";
         },
         "a link to @/dots/config.json", "a link to @/dots/config.json, which is not there"},
        {"a link to a dangling link",
         [](const fs::path& t) {
             fs::create_symlink(t / "dots" / "config.json", t / "linked.json");
             fs::create_symlink(t / "linked.json", t / "config.json");
             return t / "config.json";
         },
         "a link to @/linked.json, a link to @/dots/config.json",
         "a link to @/linked.json, a link to @/dots/config.json, which is not there"},
        {"a chain of three, the first relative",
         [](const fs::path& t) {
             fs::create_symlink(t / "dots" / "config.json", t / "third.json");
             fs::create_symlink(t / "third.json", t / "second.json");
             // A relative target is reported as stored, "second.json" without the folder. Of the
             // three links only the first and the last are described; "which leads on to" stands
             // for the step through second.json and names the last link, third.json.
             fs::create_symlink("second.json", t / "config.json");
             return t / "config.json";
         },
         "a link to second.json, which leads on to @/third.json, a link to @/dots/config.json",
         "a link to second.json, which leads on to @/third.json, a link to @/dots/config.json, "
         "which is not there"},
        {"a link into a folder that is a dangling link",
         [](const fs::path& t) {
             // config.json points to a file inside `dots`, but `dots` is itself a link to the
             // missing Volume, so the folder link is the one reported as dangling.
             fs::create_symlink(t / "Volume", t / "dots");
             fs::create_symlink(t / "dots" / "config.json", t / "config.json");
             return t / "config.json";
         },
         "a link to @/dots/config.json, which leads on to @/dots, a link to @/Volume",
         "a link to @/dots/config.json, which leads on to @/dots, a link to @/Volume, "
         "which is not there"},
        {"a cycle of two",
         [](const fs::path& t) {
             fs::create_symlink(t / "b.json", t / "a.json");
             fs::create_symlink(t / "a.json", t / "b.json");
             return t / "a.json";
         },
         "a link to @/b.json, which leads round to @/a.json",
         "a link to @/b.json, which leads round to @/a.json"},
        {"a self-link",
         [](const fs::path& t) {
             // A relative target is resolved from the link's own folder, so this link names
             // itself.
             fs::create_symlink("config.json", t / "config.json");
             return t / "config.json";
         },
         "a link to itself", "a link to itself"},
        {"a link to a self-link",
         [](const fs::path& t) {
             fs::create_symlink(t / "self.json", t / "self.json");
             fs::create_symlink(t / "self.json", t / "config.json");
             return t / "config.json";
         },
         "a link to @/self.json, which leads round to itself",
         "a link to @/self.json, which leads round to itself"},
        {"a dangling link on a folder above the path",
         [](const fs::path& t) {
             fs::create_symlink(t / "dots" / "Norvane", t / "Norvane");
             // The path goes on below the link, so the text must begin with the link's own path,
             // "@/Norvane is a link to"; where the path is itself the link, that start is left
             // out.
             return t / "Norvane" / "Backups" / "config.json";
         },
         "@/Norvane is a link to @/dots/Norvane",
         "@/Norvane is a link to @/dots/Norvane, which is not there"},
        {"a link to a dangling link on a folder above the path",
         [](const fs::path& t) {
             fs::create_symlink(t / "Volume" / "Norvane", t / "dots");
             fs::create_symlink(t / "dots", t / "Norvane");
             return t / "Norvane" / "config.json";
         },
         "@/Norvane is a link to @/dots, a link to @/Volume/Norvane",
         "@/Norvane is a link to @/dots, a link to @/Volume/Norvane, which is not there"},
        {"links that go round on a folder above the path",
         [](const fs::path& t) {
             fs::create_symlink(t / "Library", t / "Norvane");
             fs::create_symlink(t / "Norvane", t / "Library");
             return t / "Norvane" / "config.json";
         },
         "@/Norvane is a link to @/Library, which leads round to @/Norvane",
         "@/Norvane is a link to @/Library, which leads round to @/Norvane"},
        {"a link whose target is there, to a file not made yet",
         [](const fs::path& t) {
             fs::create_directories(t / "dots");
             fs::create_symlink(t / "dots", t / "Norvane");
             return t / "Norvane" / "config.json";
         },
         std::nullopt, ""},
        {"a chain too long for one look that leads to a file",
         [](const fs::path& t) {
             std::ofstream(t / "real.json") << "{}";
             fs::path previous = t / "real.json";
             // Fifty links are more than Linux (40) or macOS (32) follows in one lookup, so the
             // system reports an error as it does for a cycle. The chain still ends in a real file
             // and must not be taken for one.
             for (int i = 0; i < 50; ++i) {
                 const fs::path link = t / ("link" + std::to_string(i) + ".json");
                 fs::create_symlink(previous, link);
                 previous = link;
             }
             return previous;
         },
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder temp;
        const fs::path path = c.arrange(temp.path());
        const auto filled = [&](std::string text) {
            for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
                text.replace(at, 1, temp.path().string());
                // Go on after the inserted path, or an `@` in the folder's own name would be
                // replaced again without end.
                at += temp.path().string().size();
            }
            return text;
        };
        const auto dangling = danglingLinkOnTheWay(path);
        // Stops here on a mismatch, as `*c.describe` below may be read only when both sides hold a
        // value.
        ASSERT_EQ(dangling.has_value(), c.describe.has_value());
        if (dangling) {
            EXPECT_EQ(dangling->describeFrom(path), filled(*c.describe));
            EXPECT_EQ(dangling->whyFrom(path), filled(c.why));
        }
    }
}

}  // namespace
}  // namespace norvane::CoreTypes
