/*
 * Turns the bytes of the Dock's preference property list into a DockConfig. The data passes a size
 * and shape check, libplist builds one tree from it, and the helpers pull the known keys out of
 * that tree. Nodes are borrowed from the tree, which is freed when read returns, so whatever goes
 * into the config is copied out first. Each helper tests a node's type before reading it and gives
 * nothing on a mismatch, which the caller turns into a default or a skipped tile.
 */
#include "ExtraDocks/Preferences/DockConfigParser.hpp"

#include <plist/plist.h>

#include "CoreTypes/Text/CLocale.hpp"
#include "ExtraDocks/Preferences/PlistShapeCheck.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace norvane::ExtraDocks {

namespace {

// Freeing the root frees every node below it, so a node taken from the tree must neither be freed
// on its own nor outlive the root.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistRoot = std::unique_ptr<void, PlistFree>;

enum class ExpectedTile { application, other };

// A missing key gives a null node, so this one test covers an absent value and one of the wrong
// type.
bool isType(plist_t node, plist_type type) {
    return node != nullptr && plist_get_node_type(node) == type;
}

std::optional<std::string> stringValue(plist_t node) {
    if (!isType(node, PLIST_STRING)) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) {
        return std::nullopt;
    }
    // Built with the explicit length, so a NUL inside the text does not cut it short.
    return std::string(text, length);
}

// The property list's numbers as a number object holds them: integers arrive
// unsigned and are taken as signed 64-bit, Booleans count as 0 or 1.
std::optional<double> realValue(plist_t node) {
    if (isType(node, PLIST_UINT)) {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<double>(static_cast<std::int64_t>(value));
    }
    if (isType(node, PLIST_REAL)) {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    if (isType(node, PLIST_BOOLEAN)) {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0 ? 1.0 : 0.0;
    }
    return std::nullopt;
}

// Integers are converted directly rather than through realValue, because a double cannot hold
// every integer above 2^53. An unsigned 2^64 - 1 comes out as -1, a real 2.9 as 2.
std::optional<std::int64_t> integerValue(plist_t node) {
    if (isType(node, PLIST_UINT)) {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<std::int64_t>(value);
    }
    const auto real = realValue(node);
    // A real is cut toward zero; one that no integer holds is no integer.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!real || !std::isfinite(*real) || *real >= limit || *real < -limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*real);
}

// A dictionary holds the URL as text, while raw data is a bookmark that only `files` can resolve;
// any other kind gives no URL.
std::optional<FileURL> fileURL(plist_t fileData, const DockFileSystem& files) {
    if (isType(fileData, PLIST_DICT)) {
        if (auto text = stringValue(plist_dict_get_item(fileData, "_CFURLString"))) {
            return FileURL::parse(*text);
        }
    }
    if (isType(fileData, PLIST_DATA)) {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(fileData, &length);
        return files.resolveBookmark(std::string_view(bytes != nullptr ? bytes : "", length));
    }
    return std::nullopt;
}

std::optional<DockItem> item(plist_t tile, ExpectedTile expected, const DockFileSystem& files) {
    plist_t tileData = plist_dict_get_item(tile, "tile-data");
    if (!isType(tileData, PLIST_DICT)) {
        return std::nullopt;
    }
    auto url = fileURL(plist_dict_get_item(tileData, "file-data"), files);
    if (!url) {
        return std::nullopt;
    }
    if (expected == ExpectedTile::application) {
        std::string extension = url->pathExtension();
        // Only ASCII letters are lowered, independent of the locale, so "Mail.APP" still counts as
        // an application.
        for (auto& c : extension) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (extension != "app") {
            return std::nullopt;
        }
        return DockItem::app(std::move(*url));
    }
    // The tile's own type is tried first: one marked as a directory stays a folder even when its
    // target is gone, and the file system is not asked.
    const bool directoryTile =
        stringValue(plist_dict_get_item(tile, "tile-type")) == "directory-tile";
    if (directoryTile || files.isDirectory(*url)) {
        // A missing value is an empty optional, which does not equal 0, so it gives folder just as
        // 1 does; only 0 gives stack.
        const auto displayAs = integerValue(plist_dict_get_item(tileData, "displayas"));
        return DockItem::folder(std::move(*url), displayAs == 0 ? DockFolderDisplayAs::stack
                                                                : DockFolderDisplayAs::folder);
    }
    return DockItem::file(std::move(*url));
}

void appendItems(plist_t root, const char* key, ExpectedTile expected, const DockFileSystem& files,
                 std::vector<DockItem>& items) {
    plist_t list = plist_dict_get_item(root, key);
    if (!isType(list, PLIST_ARRAY)) {
        return;
    }
    const std::uint32_t count = plist_array_get_size(list);
    // One element of another kind spoils the whole list.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!isType(plist_array_get_item(list, i), PLIST_DICT)) {
            return;
        }
    }
    // From here a bad tile costs only itself: if one of three has no URL, the other two are still
    // appended in list order.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auto tile = item(plist_array_get_item(list, i), expected, files)) {
            items.push_back(std::move(*tile));
        }
    }
}

double tileSize(plist_t root) {
    auto size = realValue(plist_dict_get_item(root, "tilesize"));
    // Not a number is no size at all; infinities clamp like any other value.
    if (!size || std::isnan(*size)) {
        return DockConfig::empty().tileSize;
    }
    // The result lies in 16 to 128: 10 gives 16, 64.5 stays as it is, 300 gives 128.
    if (*size <= 16) {
        return 16;
    }
    if (*size > 128) {
        return 128;
    }
    return *size;
}

}  // namespace

DockConfig DockConfigParser::parse(std::string_view data, const DockFileSystem& files) {
    return read(data, files).config;
}

DockConfigParser::Reading DockConfigParser::read(std::string_view data,
                                                 const DockFileSystem& files) {
    // plist_from_memory takes a 32-bit length; a larger size would be cut by the cast below.
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max()) {
        return {DockConfig::empty(), std::nullopt};
    }
    // Has to precede the parse, so that depth and object count are bounded before libplist builds
    // anything.
    if (auto problem = plistShapeProblem(data)) {
        return {DockConfig::empty(), std::move(problem)};
    }
    plist_t parsed = nullptr;
    {
        // The XML form's reals are read with atof, in the thread's locale:
        // under a decimal comma 64.5 would read as 64.
        const CoreTypes::CLocaleScope cNumbers;
        plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &parsed);
    }
    const PlistRoot root(parsed);
    if (!isType(parsed, PLIST_DICT)) {
        return {DockConfig::empty(), std::nullopt};
    }

    DockConfig config;
    // Read before the lists because it decides whether the recent applications are added; without
    // a Boolean the config's default stands.
    plist_t showRecents = plist_dict_get_item(parsed, "show-recents");
    if (isType(showRecents, PLIST_BOOLEAN)) {
        std::uint8_t value = 1;
        plist_get_bool_val(showRecents, &value);
        config.showRecents = value != 0;
    }
    // The order of these calls is the order of the items: kept applications, recent ones, then the
    // others.
    appendItems(parsed, "persistent-apps", ExpectedTile::application, files, config.items);
    if (config.showRecents) {
        appendItems(parsed, "recent-apps", ExpectedTile::application, files, config.items);
    }
    appendItems(parsed, "persistent-others", ExpectedTile::other, files, config.items);
    config.tileSize = tileSize(parsed);
    // A missing orientation keeps the config's default, while an unknown word gives bottom.
    if (auto orientation = stringValue(plist_dict_get_item(parsed, "orientation"))) {
        config.orientation = CoreTypes::fromRawValue<DockOrientation>(*orientation)
                                 .value_or(DockOrientation::bottom);
    }
    return {std::move(config), std::nullopt};
}

}  // namespace norvane::ExtraDocks
