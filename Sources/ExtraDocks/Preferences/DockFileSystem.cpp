/*
 * Answers the tiles' questions from the local disk through one stateless object shared by all
 * callers.
 */
#include "ExtraDocks/Preferences/DockFileSystem.hpp"

#include <filesystem>
#include <system_error>

namespace norvane::ExtraDocks {

namespace {

class LocalDockFileSystem final : public DockFileSystem {
public:
    [[nodiscard]] bool isDirectory(const FileURL& url) const override {
        std::error_code error;
        return std::filesystem::is_directory(url.path(), error);
    }
    [[nodiscard]] std::optional<FileURL> resolveBookmark(std::string_view /*data*/) const override {
        return std::nullopt;
    }
};

}  // namespace

const DockFileSystem& DockFileSystem::local() {
    // Built on first use, which C++ guards against concurrent callers, and returned by reference,
    // so callers never own it.
    static const LocalDockFileSystem files;
    return files;
}

}  // namespace norvane::ExtraDocks
