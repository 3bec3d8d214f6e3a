#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CoreTypes/Errors/CatalogError.hpp"
#include "CoreTypes/Model/CatalogEntry.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "CoreTypes/Protocols/CatalogProviding.hpp"

namespace norvane::Catalog {

/// Where the two catalogue files are.
struct CatalogSources {
    /// The built-in catalogue; absent when the resource cannot be found.
    std::optional<std::filesystem::path> bundledURL{};
    /// The user's overlay; absent means no overlay is consulted.
    std::optional<std::filesystem::path> overlayURL{};

    static constexpr std::string_view overlayFileName = "DisplayCatalog.user.json";
    static constexpr std::string_view bundleName = "Norvane_Catalog.bundle";
    static constexpr std::string_view resourceFileName = "DisplayCatalog.json";

    /// The support folder's "DisplayCatalog.user.json".
    static std::filesystem::path defaultOverlayURL();

    /// The shipped catalogue in the resource bundle beside the program, and
    /// the default overlay. Computed anew on each call; the bundle itself is
    /// looked for once per process.
    static CatalogSources defaults();

    /// The catalogue's resource bundle: the first "Norvane_Catalog.bundle"
    /// folder found in the program's "../Resources" folder, the folder of the
    /// binary holding this code, or the program's own folder. Looked for once
    /// per process.
    static const std::optional<std::filesystem::path>& resourceBundle();

    bool operator==(const CatalogSources&) const = default;
};

/// Reading and combining the catalogue files.
namespace CatalogLoader {

/// The largest catalogue file read: hundreds of times the shipped one.
inline constexpr std::size_t kReadCap = 16u * 1024u * 1024u;

/// The built-in entries in file order. Throws CatalogError:
/// bundledCatalogMissing when `url` is absent or unreadable, invalidJSON when
/// it is not a JSON array of entries.
[[nodiscard]] std::vector<CoreTypes::CatalogEntry> loadBundled(
    const std::optional<std::filesystem::path>& url);

/// The overlay entries in file order; empty when there is no overlay, and
/// also when it is unusable (logged), so a bad overlay never stops the app.
/// An entry whose pixel sizes lie outside 1…32768, whose refresh rates are
/// not above 0 and at most 480, or whose diagonal is not above 0 is left out
/// with an error line naming it; the others are kept.
[[nodiscard]] std::vector<CoreTypes::CatalogEntry> loadOverlay(
    const std::optional<std::filesystem::path>& url);

/// `base` with each overlay entry replacing the first entry of its id in
/// place, or appended when its id is new.
[[nodiscard]] std::vector<CoreTypes::CatalogEntry> merging(
    std::vector<CoreTypes::CatalogEntry> base, const std::vector<CoreTypes::CatalogEntry>& overlay);

/// Stable sort by family (external, macbook, iMac, iPad, common).
[[nodiscard]] std::vector<CoreTypes::CatalogEntry> sortedByFamily(
    std::vector<CoreTypes::CatalogEntry> entries);

}  // namespace CatalogLoader

/// The catalogue of known display models: the built-in list merged with the
/// user's overlay, in family order. Loaded once when made; an immutable
/// value that any thread may use.
class DisplayCatalog final : public CoreTypes::CatalogProviding {
public:
    using Outcome = std::variant<std::vector<CoreTypes::CatalogEntry>, CoreTypes::CatalogError>;

    /// Reads the files at once (blocking).
    explicit DisplayCatalog(CatalogSources sources);

    /// Throws the stored CatalogError, every time, when loading failed.
    [[nodiscard]] std::vector<CoreTypes::CatalogEntry> entries() const override;
    /// Empty (with an error line) when loading failed.
    [[nodiscard]] std::vector<CoreTypes::CatalogEntry> search(
        std::string_view query) const override;
    /// A new display (new id every call) of the entry's size, its highest
    /// refresh rate (60 Hz when it lists none) and its HiDPI choice.
    [[nodiscard]] CoreTypes::VirtualDisplaySpec spec(
        const CoreTypes::CatalogEntry& entry,
        const std::optional<std::string>& name) const override;

    /// The same sources loaded afresh.
    [[nodiscard]] DisplayCatalog reloaded() const;

    [[nodiscard]] const CatalogSources& sources() const { return sources_; }
    [[nodiscard]] const Outcome& outcome() const { return outcome_; }

private:
    static Outcome load(const CatalogSources& sources);

    CatalogSources sources_;
    Outcome outcome_;
};

}  // namespace norvane::Catalog
