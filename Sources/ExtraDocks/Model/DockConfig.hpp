#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CoreTypes/Model/RawValue.hpp"
#include "ExtraDocks/Model/FileURL.hpp"

namespace norvane::ExtraDocks {

/// How a folder tile shows its contents; the raw values are those of the
/// Dock's "displayas" key.
enum class DockFolderDisplayAs : std::int64_t {
    stack = 0,
    folder = 1,
};

/// The case of a raw value, or nothing for any other integer.
std::optional<DockFolderDisplayAs> dockFolderDisplayAs(std::int64_t rawValue);

/// The screen edge of the native Dock; the raw values are those of the
/// Dock's "orientation" key (exact, case-sensitive).
enum class DockOrientation { bottom, left, right };

/// One tile of the Dock.
class DockItem {
public:
    struct App {
        FileURL bundleURL;
        auto operator<=>(const App&) const = default;
        bool operator==(const App&) const = default;
    };
    struct Folder {
        FileURL url;
        DockFolderDisplayAs displayAs = DockFolderDisplayAs::folder;
        auto operator<=>(const Folder&) const = default;
        bool operator==(const Folder&) const = default;
    };
    struct File {
        FileURL url;
        auto operator<=>(const File&) const = default;
        bool operator==(const File&) const = default;
    };
    using Case = std::variant<App, Folder, File>;

    // NOLINTNEXTLINE(google-explicit-constructor): a case is an item.
    DockItem(Case value) : value_(std::move(value)) {}

    static DockItem app(FileURL bundleURL) { return DockItem(App{std::move(bundleURL)}); }
    static DockItem folder(FileURL url, DockFolderDisplayAs displayAs) {
        return DockItem(Folder{std::move(url), displayAs});
    }
    static DockItem file(FileURL url) { return DockItem(File{std::move(url)}); }

    /// The bundle URL of an app, else the tile's URL.
    [[nodiscard]] const FileURL& url() const;
    [[nodiscard]] bool isApplication() const { return std::holds_alternative<App>(value_); }
    [[nodiscard]] const Case& value() const { return value_; }
    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }

    bool operator==(const DockItem&) const = default;

private:
    Case value_;
};

/// The Dock's content as the extra docks mirror it.
struct DockConfig {
    /// Persistent apps, then recent apps (when shown), then the other tiles.
    std::vector<DockItem> items{};
    /// Points, 16 to 128 after parsing.
    double tileSize = 48;
    bool showRecents = true;
    DockOrientation orientation = DockOrientation::bottom;

    /// No items, 48, recents shown, bottom. Made once.
    static const DockConfig& empty();

    bool operator==(const DockConfig&) const = default;
};

}  // namespace norvane::ExtraDocks

namespace norvane::CoreTypes {
template <>
struct RawValueCases<ExtraDocks::DockOrientation> {
    static constexpr std::string_view typeName = "DockOrientation";
    static constexpr std::array<std::pair<ExtraDocks::DockOrientation, std::string_view>, 3> table{{
        {ExtraDocks::DockOrientation::bottom, "bottom"},
        {ExtraDocks::DockOrientation::left, "left"},
        {ExtraDocks::DockOrientation::right, "right"},
    }};
};
}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::ExtraDocks::DockItem> {
    /// The case index, then the URL, then a folder's display mode.
    std::size_t operator()(const norvane::ExtraDocks::DockItem& item) const noexcept;
};
