/*
 * Maps raw folder modes to their cases, finds a tile's URL whichever case it holds, and supplies
 * the shared empty configuration and the tile hash.
 */
#include "ExtraDocks/Model/DockConfig.hpp"

#include <type_traits>

#include "CoreTypes/Model/Hashing.hpp"

namespace norvane::ExtraDocks {

std::optional<DockFolderDisplayAs> dockFolderDisplayAs(std::int64_t rawValue) {
    switch (rawValue) {
    case 0:
        return DockFolderDisplayAs::stack;
    case 1:
        return DockFolderDisplayAs::folder;
    default:
        return std::nullopt;
    }
}

const FileURL& DockItem::url() const {
    return std::visit(
        [](const auto& c) -> const FileURL& {
            // App calls its URL bundleURL, the other cases url. The lambda's explicit reference
            // return type matters: a copy returned here would leave url() with a dangling
            // reference.
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, App>) {
                return c.bundleURL;
            } else {
                return c.url;
            }
        },
        value_);
}

const DockConfig& DockConfig::empty() {
    static const DockConfig config{};
    return config;
}

}  // namespace norvane::ExtraDocks

std::size_t std::hash<norvane::ExtraDocks::DockItem>::operator()(
    const norvane::ExtraDocks::DockItem& item) const noexcept {
    using norvane::CoreTypes::hashCombine;
    std::size_t seed = 0;
    // The index lets an app and a file with the same URL hash differently. Only values that
    // equality also compares are mixed in, so equal items hash equally.
    hashCombine(seed, item.value().index());
    hashCombine(seed, std::hash<norvane::ExtraDocks::FileURL>{}(item.url()));
    if (const auto* folder = item.as<norvane::ExtraDocks::DockItem::Folder>()) {
        hashCombine(seed, static_cast<std::size_t>(folder->displayAs));
    }
    return seed;
}
