#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::ExtraDocks {

/// A URL of a local file: "file://" (or "file://localhost") and an absolute,
/// percent-encoded path, always in standard form (`.` and `..` resolved).
class FileURL {
public:
    /// Nothing unless `text` is a file URL with an absolute path made only of
    /// the characters a URL path may hold and well-formed percent escapes. A
    /// query, a fragment, another host or an escaped NUL is refused.
    static std::optional<FileURL> parse(std::string_view text);
    /// The URL of an absolute path (made absolute against "/" otherwise).
    static FileURL fromPath(const std::filesystem::path& path);

    /// "file://" and the encoded path, trailing slash kept.
    [[nodiscard]] std::string absoluteString() const { return "file://" + encodedPath_; }
    /// The decoded path, without a trailing slash unless it is the root.
    [[nodiscard]] std::string path() const;
    /// The path's last component ("/" for the root).
    [[nodiscard]] std::string lastPathComponent() const;
    /// What follows the last dot of the last component, or empty; a name that
    /// only starts with a dot has none.
    [[nodiscard]] std::string pathExtension() const;

    auto operator<=>(const FileURL&) const = default;
    bool operator==(const FileURL&) const = default;

private:
    explicit FileURL(std::string encodedPath) : encodedPath_(std::move(encodedPath)) {}

    std::string encodedPath_;
};

}  // namespace norvane::ExtraDocks

template <>
struct std::hash<norvane::ExtraDocks::FileURL> {
    std::size_t operator()(const norvane::ExtraDocks::FileURL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
