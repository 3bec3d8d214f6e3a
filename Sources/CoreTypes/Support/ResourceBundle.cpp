/*
 * Finds folders of shipped data at run time, turning file system errors into an empty result
 * instead of an exception. The two folder lookups return the same optional type the search takes
 * as candidates, so a failed lookup can go straight into the list and is skipped there.
 */
#include "CoreTypes/Support/ResourceBundle.hpp"

#include <dlfcn.h>

#include <system_error>

namespace norvane::CoreTypes::ResourceBundle {

std::optional<std::filesystem::path> firstExisting(
    std::span<const std::optional<std::filesystem::path>> candidates, std::string_view name,
    Match match) {
    for (const auto& candidate : candidates) {
        if (!candidate) {
            continue;
        }
        auto path = *candidate / name;
        // With the error_code overloads, a candidate that cannot be examined counts as not found
        // and the search moves on.
        std::error_code ec;
        const bool found = match == Match::folder ? std::filesystem::is_directory(path, ec)
                                                  : std::filesystem::exists(path, ec);
        if (found) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> executableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return std::nullopt;
    }
    return exe.parent_path();
}

std::optional<std::filesystem::path> codeFolder() {
    Dl_info info{};
    // The function's own address selects the binary: dladdr reports the loaded object containing
    // it, which may be a shared library rather than the program.
    if (::dladdr(reinterpret_cast<const void*>(&codeFolder), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return std::nullopt;
    }
    std::error_code ec;
    const auto path = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) {
        return std::nullopt;
    }
    return path.parent_path();
}

}  // namespace norvane::CoreTypes::ResourceBundle
