#include "CoreTypes/Support/DanglingLink.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <system_error>
#include <utility>
#include <vector>

namespace norvane::CoreTypes {

namespace fs = std::filesystem;

namespace {

/// Where a link leads, as the system follows it: a relative target from the
/// link's own folder.
fs::path danglingLinkLeadsTo(const fs::path& link, const fs::path& target) {
    return target.is_absolute() ? target : link.parent_path() / target;
}

/// A link found on the way, with what tells it from every other: its folder
/// and its name there, however the way to it was spelt.
struct LinkOnTheWay {
    fs::path link;
    fs::path target;
    dev_t folderDevice = 0;
    ino_t folderInode = 0;

    [[nodiscard]] bool isSameEntry(const LinkOnTheWay& other) const {
        return folderDevice == other.folderDevice && folderInode == other.folderInode &&
               link.filename() == other.link.filename();
    }
};

/// The nearest name on `path`'s way that is there, where it is a link that
/// leads nowhere in one look (its target, or a name on the target's way, is
/// missing, or the links never end).
std::optional<LinkOnTheWay> unfollowableLinkOnTheWay(const fs::path& path) {
    fs::path candidate = path;
    while (!candidate.empty()) {
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                return std::nullopt;  // the way ends at a real folder or file
            }
            if (::stat(candidate.c_str(), &st) == 0) {
                return std::nullopt;  // its target is there: what follows is simply absent
            }
            const int code = errno;
            if (code != ENOENT && code != ENOTDIR && code != ELOOP) {
                return std::nullopt;
            }
            std::error_code ec;
            fs::path target = fs::read_symlink(candidate, ec);
            const fs::path folder = candidate.parent_path();
            struct stat folderStatus {};
            if (ec || ::stat(folder.empty() ? "." : folder.c_str(), &folderStatus) != 0) {
                return std::nullopt;
            }
            return LinkOnTheWay{candidate, std::move(target), folderStatus.st_dev,
                                folderStatus.st_ino};
        }
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
            return std::nullopt;
        }
        const fs::path parent = candidate.parent_path();
        if (parent == candidate) {
            return std::nullopt;
        }
        candidate = parent;
    }
    return std::nullopt;
}

/// Past any chain the system follows in one look (40 links on Linux).
constexpr std::size_t kLongestLinkChain = 256;

}  // namespace

std::string DanglingLink::describeFrom(const fs::path& path) const {
    const std::string subject = path == link ? "a link to " : link.string() + " is a link to ";
    if (goesRound() && lastLink.empty()) {
        return subject + "itself";
    }
    std::string text = subject + target.string();
    const fs::path leadsTo = danglingLinkLeadsTo(link, target);
    if (goesRound()) {
        return text + ", which leads round to " +
               (roundTo == leadsTo ? std::string("itself") : roundTo.string());
    }
    if (lastLink.empty()) {
        return text;
    }
    if (lastLink != leadsTo) {
        text += ", which leads on to " + lastLink.string();
    }
    return text + ", a link to " + lastTarget.string();
}

std::string DanglingLink::whyFrom(const fs::path& path) const {
    std::string text = describeFrom(path);
    if (!goesRound()) {
        text += ", which is not there";
    }
    return text;
}

std::optional<DanglingLink> danglingLinkOnTheWay(const fs::path& path) {
    auto first = unfollowableLinkOnTheWay(path);
    if (!first) {
        return std::nullopt;
    }
    DanglingLink found;
    found.link = first->link;
    found.target = first->target;
    // Followed one link at a time, to the one whose target is missing or
    // back to one met before.
    std::vector<LinkOnTheWay> met{std::move(*first)};
    while (true) {
        if (met.size() > kLongestLinkChain) {
            return std::nullopt;
        }
        const fs::path next = danglingLinkLeadsTo(met.back().link, met.back().target);
        auto onward = unfollowableLinkOnTheWay(next);
        if (!onward) {
            struct stat st {};
            if (::stat(next.c_str(), &st) == 0) {
                return std::nullopt;  // it leads somewhere: only too many links for one look
            }
            break;
        }
        const auto again = std::find_if(met.begin(), met.end(), [&](const LinkOnTheWay& seen) {
            return seen.isSameEntry(*onward);
        });
        if (again != met.end()) {
            found.roundTo = again->link;
            break;
        }
        met.push_back(std::move(*onward));
    }
    if (met.size() > 1) {
        found.lastLink = met.back().link;
        found.lastTarget = met.back().target;
    }
    return found;
}

}  // namespace norvane::CoreTypes
