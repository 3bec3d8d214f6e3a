#include "CoreTypes/Support/DanglingLink.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace norvane::CoreTypes {

namespace fs = std::filesystem;

std::string DanglingLink::describeFrom(const fs::path& path) const {
    if (path == link) {
        return "a link to " + target.string();
    }
    return link.string() + " is a link to " + target.string();
}

std::optional<DanglingLink> danglingLinkOnTheWay(const fs::path& path) {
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
            const fs::path target = fs::read_symlink(candidate, ec);
            if (ec) {
                return std::nullopt;
            }
            return DanglingLink{candidate, target};
        }
        if (errno != ENOENT && errno != ENOTDIR) {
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

}  // namespace norvane::CoreTypes
