/*
 * Loads the built-in list of display models, lays the user's overlay over it, and answers listing,
 * search and spec requests. The two inputs fail differently: an unusable built-in file becomes a
 * stored CatalogError, while an unusable overlay is logged and counts as empty. Loading runs in
 * the constructor, in the order bundled, overlay, merge, sort, and its outcome is what entries()
 * and search() read afterwards. A changed file is therefore seen only by a new object, which
 * reloaded() makes from the same sources.
 */
#include "Catalog/DisplayCatalog.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "Catalog/CatalogSearch.hpp"
#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
#include "CoreTypes/Support/ResourceBundle.hpp"
#include "CoreTypes/Text/NumberText.hpp"
#include "CoreTypes/Uuid.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"

namespace norvane::Catalog {

using CoreTypes::CatalogEntry;
using CoreTypes::CatalogError;
using CoreTypes::Log;

namespace {

std::optional<std::filesystem::path> findResourceBundle() {
    namespace RB = CoreTypes::ResourceBundle;
    const auto exeFolder = RB::executableFolder();
    // For a program in "X/Contents/MacOS" the first candidate is "X/Contents/Resources". A folder
    // that cannot be determined stays in the list as an absent value, so the order of preference
    // does not shift.
    const std::optional<std::filesystem::path> candidates[] = {
        exeFolder ? std::optional(exeFolder->parent_path() / "Resources") : std::nullopt,
        RB::codeFolder(),
        exeFolder,
    };
    return RB::firstExisting(candidates, CatalogSources::bundleName, RB::Match::folder);
}

/// Why an overlay entry's numbers cannot describe a display, or nothing.
/// The user writes the overlay by hand; a size or rate no virtual display
/// can have would overflow arithmetic or be refused only when switching.
std::optional<std::string> outOfRange(const CatalogEntry& entry) {
    using Geometry = VirtualDisplayKit::VirtualDisplayGeometry;
    // Both bounds are allowed: 1 passes, 0 gives "pixelWidth 0 is not between 1 and" the maximum.
    // Width is tested before height, so an entry with two bad sides is reported for its width
    // only.
    const auto side = [](const char* name, std::int64_t pixels) -> std::optional<std::string> {
        if (pixels >= 1 && pixels <= Geometry::kMaxPixelsPerSide) {
            return std::nullopt;
        }
        return std::string(name) + " " + std::to_string(pixels) + " is not between 1 and " +
               std::to_string(Geometry::kMaxPixelsPerSide);
    };
    if (auto problem = side("pixelWidth", entry.pixelWidth)) {
        return problem;
    }
    if (auto problem = side("pixelHeight", entry.pixelHeight)) {
        return problem;
    }
    // An entry without rates passes this check; spec() has a fallback for it.
    for (const double rate : entry.refreshRates) {
        if (!(rate > 0 && rate <= Geometry::kMaxRefreshRate)) {  // NaN fails too
            return "refresh rate " + CoreTypes::describeDouble(rate) +
                   " is not above 0 and at most " +
                   CoreTypes::describeDouble(Geometry::kMaxRefreshRate);
        }
    }
    // An absent diagonal is fine. Infinity is above 0 and needs the separate finiteness test,
    // while NaN already fails the comparison.
    if (entry.diagonalInches &&
        !(*entry.diagonalInches > 0 && std::isfinite(*entry.diagonalInches))) {
        return "diagonalInches " + CoreTypes::describeDouble(*entry.diagonalInches) +
               " is not above 0";
    }
    return std::nullopt;
}

// Shared by the absent path and the unreadable file, which callers therefore see as the same
// error. It never returns, so loadBundled() may dereference `url` after the check.
[[noreturn]] void throwMissing() {
    Log::catalog().fault("Bundled display catalogue is missing from the module bundle.");
    throw CatalogError::bundledCatalogMissing();
}

}  // namespace

std::filesystem::path CatalogSources::defaultOverlayURL() {
    return CoreTypes::AppIdentity::supportDirectoryURL() / overlayFileName;
}

const std::optional<std::filesystem::path>& CatalogSources::resourceBundle() {
    // The language runs this initialisation once even when several threads arrive together. A
    // failed lookup is remembered too: a bundle that appears later is not found by this process.
    static const std::optional<std::filesystem::path> bundle = findResourceBundle();
    return bundle;
}

CatalogSources CatalogSources::defaults() {
    CatalogSources sources;
    if (const auto& bundle = resourceBundle()) {
        const auto resource = *bundle / resourceFileName;
        std::error_code ec;
        // With the error code, a file system failure reads as "not a regular file" instead of
        // throwing. The path then stays absent and loadBundled() reports the catalogue as missing.
        if (std::filesystem::is_regular_file(resource, ec)) {
            sources.bundledURL = resource;
        }
    }
    sources.overlayURL = defaultOverlayURL();
    return sources;
}

namespace CatalogLoader {

std::vector<CatalogEntry> loadBundled(const std::optional<std::filesystem::path>& url) {
    if (!url) {
        throwMissing();
    }
    std::string text;
    try {
        text = CoreTypes::readRegularFile(*url, kReadCap);
    } catch (const CoreTypes::RegularFileError&) {
        throwMissing();
    }
    try {
        return CoreTypes::decodeJsonText<std::vector<CatalogEntry>>(text);
    } catch (const CoreTypes::DecodingError& e) {
        const std::string reason = e.description();
        Log::catalog().fault("Bundled display catalogue is unparsable: %{public}s", reason.c_str());
        throw CatalogError::invalidJSON(reason);
    }
}

std::vector<CatalogEntry> loadOverlay(const std::optional<std::filesystem::path>& url) {
    if (!url) {
        return {};
    }
    std::error_code ec;
    // Having no overlay is an ordinary case, so it ends here without a log line.
    if (!std::filesystem::exists(*url, ec)) {
        return {};
    }
    // The common ending for read and decoding failures: it logs the reason and hands back the
    // empty list that the caller returns.
    const auto ignore = [&](const std::string& reason) {
        Log::catalog().error(
            "Ignoring the user catalogue overlay at %{public}s: %{public}s. Using bundled entries "
            "only.",
            url->c_str(), reason.c_str());
        return std::vector<CatalogEntry>{};
    };
    std::string text;
    try {
        text = CoreTypes::readRegularFile(*url, kReadCap);
    } catch (const CoreTypes::RegularFileError& e) {
        return ignore(e.description());
    }
    std::vector<CatalogEntry> entries;
    try {
        // A decoding failure discards the whole overlay, whereas a number out of range, checked
        // below, costs only the entry that holds it.
        entries = CoreTypes::decodeJsonText<std::vector<CatalogEntry>>(text);
    } catch (const CoreTypes::DecodingError& e) {
        return ignore(e.description());
    }
    // The remaining entries keep their file order, which matters to merging(): of two overlay
    // entries with one id, the later wins.
    std::erase_if(entries, [&](const CatalogEntry& entry) {
        const auto problem = outOfRange(entry);
        if (problem) {
            Log::catalog().error(
                "Ignoring the entry %{public}s of the user catalogue overlay at %{public}s: "
                "%{public}s.",
                entry.id.c_str(), url->c_str(), problem->c_str());
        }
        return problem.has_value();
    });
    Log::catalog().info("Merged %ld entries from the user catalogue overlay.",
                        static_cast<long>(entries.size()));
    return entries;
}

std::vector<CatalogEntry> merging(std::vector<CatalogEntry> base,
                                  const std::vector<CatalogEntry>& overlay) {
    // Maps an id to a position rather than a pointer, because push_back may move the elements.
    // With base A, B, A and overlay A', C, C', A' replaces position 0, C is appended at 3 and C'
    // then replaces it, giving A', B, A, C'.
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < base.size(); ++i) {
        index.try_emplace(base[i].id, i);  // a repeated id keeps its first place
    }
    for (const auto& entry : overlay) {
        if (const auto it = index.find(entry.id); it != index.end()) {
            base[it->second] = entry;
        } else {
            // The size before the push is the position the new entry is about to take, so the
            // index must be updated first.
            index.emplace(entry.id, base.size());
            base.push_back(entry);
        }
    }
    return base;
}

std::vector<CatalogEntry> sortedByFamily(std::vector<CatalogEntry> entries) {
    // Groups follow the numeric values of the family enumerators, so renumbering those reorders
    // the catalogue. Stability keeps the merged order within each family.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CatalogEntry& a, const CatalogEntry& b) {
                         return static_cast<int>(a.family) < static_cast<int>(b.family);
                     });
    return entries;
}

}  // namespace CatalogLoader

// load() reads the member, not the moved-from parameter. This relies on `sources_` being declared
// before `outcome_`, since members are initialised in declaration order.
DisplayCatalog::DisplayCatalog(CatalogSources sources)
    : sources_(std::move(sources)), outcome_(load(sources_)) {}

DisplayCatalog::Outcome DisplayCatalog::load(const CatalogSources& sources) {
    std::vector<CatalogEntry> bundled;
    try {
        bundled = CatalogLoader::loadBundled(sources.bundledURL);
    } catch (const CatalogError& e) {
        return e;  // the overlay is not read at all
    }
    const auto overlay = CatalogLoader::loadOverlay(sources.overlayURL);
    // Sorting after merging moves an overlay entry that changes its family
    // into its new family's group.
    return CatalogLoader::sortedByFamily(CatalogLoader::merging(std::move(bundled), overlay));
}

std::vector<CatalogEntry> DisplayCatalog::entries() const {
    if (const auto* error = std::get_if<CatalogError>(&outcome_)) {
        // Throws a copy, so the stored error is still there for the next call.
        throw *error;
    }
    return std::get<std::vector<CatalogEntry>>(outcome_);
}

std::vector<CatalogEntry> DisplayCatalog::search(std::string_view query) const {
    // Unlike entries(), a failed load does not throw here. The ranking reads the stored list in
    // place, without copying it first.
    const auto* list = std::get_if<std::vector<CatalogEntry>>(&outcome_);
    if (list == nullptr) {
        Log::catalog().error("Catalogue search returned nothing: the catalogue failed to load.");
        return {};
    }
    return CatalogSearch::rank(*list, query);
}

CoreTypes::VirtualDisplaySpec DisplayCatalog::spec(const CatalogEntry& entry,
                                                   const std::optional<std::string>& name) const {
    // For an empty list this is the end iterator, which is tested before it is read: rates 60,
    // 120, 100 give 120, no rates give 60. A name that is present but empty is used as given; only
    // an absent one falls back to the entry's.
    const auto highest = std::max_element(entry.refreshRates.begin(), entry.refreshRates.end());
    return CoreTypes::VirtualDisplaySpec{
        .id = CoreTypes::Uuid::random(),
        .name = name ? *name : entry.name,
        .catalogEntryID = entry.id,
        .pixelWidth = entry.pixelWidth,
        .pixelHeight = entry.pixelHeight,
        .refreshRate = highest != entry.refreshRates.end() ? *highest : 60.0,
        .hiDPI = entry.hiDPI,
        .rotation = 0,
        .dynamicRange = CoreTypes::DynamicRange::standard,
        .targetPPIOverride = std::nullopt,
    };
}

DisplayCatalog DisplayCatalog::reloaded() const {
    return DisplayCatalog(sources_);
}

}  // namespace norvane::Catalog
