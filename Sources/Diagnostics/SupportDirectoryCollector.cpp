/*
 * Walks a folder tree depth first and chooses regular files by size, collecting accepted items,
 * notes and the resolved root in one Outcome. collect resolves the root and reads its names before
 * the walk starts, so an unusable root ends with a single note. A Walk then recurses through the
 * sub-folders and keeps one running total of accepted sizes. Because that total spans the whole
 * tree, files met earlier in the order get the budget first.
 */
#include "Diagnostics/SupportDirectoryCollector.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace norvane::Diagnostics {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnusableRoot = "support directory not present or unreadable";

// Given a null buffer, realpath allocates the result with malloc, hence std::free as the deleter.
// It returns null when a component is missing or cannot be searched.
std::optional<fs::path> resolvedPath(const fs::path& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return fs::path(resolved.get());
}

/// The names in a folder, without "." and "..", in byte order; nothing when
/// it cannot be read.
std::optional<std::vector<std::string>> sortedNames(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    // readdir promises no order. Since the size budget is spent in visiting order, sorting also
    // makes the choice of files repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Serves one collect call: the total starts at zero and is not reset. It keeps references, so the
// collector, the root and the outcome must outlive it.
class Walk {
public:
    Walk(const SupportDirectoryCollector& collector, const fs::path& root,
         SupportDirectoryCollector::Outcome& outcome)
        : collector_(collector), root_(root), outcome_(outcome) {}

    /// Each entry of `folder`, a sub-folder's entries right after it. A
    /// folder that cannot be read is passed over.
    void visit(const fs::path& folder) {
        if (const auto names = sortedNames(folder)) {
            visit(folder, *names);
        }
    }

    // Takes names already read, which lets collect report an unreadable root, while an unreadable
    // sub-folder is passed over in silence.
    void visit(const fs::path& folder, const std::vector<std::string>& names) {
        for (const auto& name : names) {
            if (name.starts_with('.')) {
                continue;
            }
            const fs::path url = folder / name;
            struct stat info {};
            // lstat describes a link itself; stat would describe its target, and the link test
            // below could not match.
            if (::lstat(url.c_str(), &info) != 0) {
                outcome_.notes.push_back(name + ": unreadable");
            } else if (S_ISLNK(info.st_mode)) {
                outcome_.notes.push_back(name + ": symbolic link, not followed");
            } else if (S_ISDIR(info.st_mode)) {
                visit(url);
            } else if (S_ISREG(info.st_mode)) {
                consider(url, name, static_cast<std::int64_t>(info.st_size));
            }
            // Sockets, FIFOs and devices are passed over without a note.
        }
    }

private:
    // With the default limits, four files of 4194304 bytes fill the total of 16777216 exactly and
    // are accepted; a fifth of one byte is noted as skipped. A refused file adds nothing to the
    // total, so a smaller one met later may still fit.
    void consider(const fs::path& url, const std::string& name, std::int64_t size) {
        const auto relative = SupportDirectoryCollector::relativePath(url, root_);
        if (!relative) {
            outcome_.notes.push_back(name + ": resolves outside the support directory");
        } else if (size > collector_.maximumFileBytes) {
            outcome_.notes.push_back(*relative + ": " + std::to_string(size) +
                                     " bytes, over the per-file limit");
        } else if (total_ + size > collector_.maximumTotalBytes) {
            outcome_.notes.push_back(*relative + ": skipped, bundle size limit reached");
        } else {
            total_ += size;
            outcome_.items.push_back({*relative, url, size});
        }
    }

    const SupportDirectoryCollector& collector_;
    const fs::path& root_;
    SupportDirectoryCollector::Outcome& outcome_;
    std::int64_t total_ = 0;
};

}  // namespace

SupportDirectoryCollector::Outcome SupportDirectoryCollector::collect() const {
    Outcome outcome;
    const auto resolved = resolvedPath(root);
    struct stat info {};
    const auto names = resolved && ::lstat(resolved->c_str(), &info) == 0 && S_ISDIR(info.st_mode)
                           ? sortedNames(*resolved)
                           : std::nullopt;
    if (!names) {
        outcome.notes.emplace_back(kUnusableRoot);
        return outcome;
    }
    outcome.resolvedRoot = resolved;
    Walk(*this, *resolved, outcome).visit(*resolved, *names);
    return outcome;
}

// Just url is resolved here, so root must already be free of links, or the prefix will not match.
std::optional<std::string> SupportDirectoryCollector::relativePath(const fs::path& url,
                                                                   const fs::path& root) {
    const auto resolved = resolvedPath(url);
    if (!resolved) {
        return std::nullopt;
    }
    std::string prefix = root.string();
    // The closing slash keeps the root "/a/logs" from matching "/a/logs-old/x", while
    // "/a/logs/b.txt" gives "b.txt". A root of "/" is not given a second slash, and the size test
    // below then refuses "/" itself.
    if (!prefix.ends_with('/')) {
        prefix += '/';
    }
    const std::string path = resolved->string();
    if (!path.starts_with(prefix) || path.size() == prefix.size()) {
        return std::nullopt;
    }
    return path.substr(prefix.size());
}

}  // namespace norvane::Diagnostics
