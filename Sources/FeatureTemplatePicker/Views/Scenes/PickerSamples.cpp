#include "FeatureTemplatePicker/Views/Scenes/PickerSamples.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Errors/CatalogError.hpp"
#include "CoreTypes/Errors/DisplayError.hpp"
#include "CoreTypes/Uuid.hpp"
#include "FeatureTemplatePicker/CustomTemplateDraft.hpp"

namespace norvane::FeatureTemplatePicker::Views::Samples {

using CoreTypes::CatalogEntry;
using CoreTypes::CatalogFamily;
using CoreTypes::DisplayModeInfo;
using CoreTypes::LiveDisplay;

namespace {

std::string lowered(std::string text) {
    // The unsigned char parameter matters: `std::tolower` is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes. Folding goes byte by byte, so multi-byte letters
    // are not treated as units.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

LiveDisplay display(std::uint32_t id, std::string name, std::uint32_t vendor,
                    std::optional<DisplayModeInfo> mode) {
    LiveDisplay d;
    d.displayID = id;
    d.name = std::move(name);
    d.vendorNumber = vendor;
    d.currentMode = mode;
    return d;
}

}  // namespace

std::vector<CatalogEntry> SampleCatalog::entries() const {
    if (broken) {
        throw CoreTypes::CatalogError::bundledCatalogMissing();
    }
    return all;
}

// An entry matches when every word of the query occurs somewhere in its name, vendor or pixel
// size, in any order and as part of a longer word. With the sample entries, "14 apple" finds the
// 14-inch MacBook Pro. The id, family and year are not searched.
std::vector<CatalogEntry> SampleCatalog::search(std::string_view query) const {
    std::vector<std::string> words;
    std::istringstream split{lowered(std::string(query))};
    // Stream extraction splits on whitespace and drops leading, trailing and repeated blanks, so
    // no empty word is stored.
    for (std::string word; split >> word;) {
        words.push_back(word);
    }
    std::vector<CatalogEntry> found;
    if (broken) {
        return found;
    }
    for (const auto& e : all) {
        // Both sides are lowered, which makes the match ignore case. The spaces between the parts
        // stop a word from matching across the end of one and the start of the next.
        const auto haystack =
            lowered(e.name + " " + e.vendor + " " + pixelSizeText(e.pixelWidth, e.pixelHeight));
        // `all_of` is true for an empty range, so a blank query returns the whole catalog in its
        // stored order.
        if (std::all_of(words.begin(), words.end(), [&](const std::string& w) {
                return haystack.find(w) != std::string::npos;
            })) {
            found.push_back(e);
        }
    }
    return found;
}

CoreTypes::VirtualDisplaySpec SampleCatalog::spec(const CatalogEntry& e,
                                                  const std::optional<std::string>& name) const {
    CoreTypes::VirtualDisplaySpec s;
    // A new id on each call lets one entry be added twice; both specs still share the same
    // `catalogEntryID`.
    s.id = CoreTypes::Uuid::random();
    // Only an absent name falls back to the entry's; an empty string that was passed in is kept.
    s.name = name.value_or(e.name);
    s.catalogEntryID = e.id;
    s.pixelWidth = e.pixelWidth;
    s.pixelHeight = e.pixelHeight;
    // The highest rate wins, so {60, 120} gives 120. The empty case needs its own branch because
    // `max_element` would return the end iterator, which must not be dereferenced.
    s.refreshRate = e.refreshRates.empty()
                        ? 60
                        : *std::max_element(e.refreshRates.begin(), e.refreshRates.end());
    s.hiDPI = e.hiDPI;
    return s;
}

CoreTypes::DisplayTopology SampleDisplays::snapshot() {
    if (broken) {
        throw CoreTypes::DisplayError::enumerationFailed();
    }
    return CoreTypes::DisplayTopology{displays};
}

CoreTypes::Subscription<CoreTypes::DisplayTopology> SampleDisplays::changes() {
    // Does not look at `broken`, so subscribing works even while `snapshot` throws.
    return changes_.subscribe();
}

CatalogEntry entry(std::string id, CatalogFamily family, std::string vendor, std::string name,
                   std::optional<std::int64_t> year, std::int64_t width, std::int64_t height,
                   bool verified) {
    CatalogEntry e;
    e.id = std::move(id);
    e.family = family;
    e.vendor = std::move(vendor);
    e.name = std::move(name);
    e.year = year;
    e.pixelWidth = width;
    e.pixelHeight = height;
    e.refreshRates = {60};
    // The limit is inclusive: 2560 wide counts as HiDPI, 1920 does not.
    e.hiDPI = width >= 2560;
    e.verified = verified;
    return e;
}

// Full HD is the only entry narrower than 2560, hence the only one without HiDPI. The generic
// sizes have no year.
std::vector<CatalogEntry> catalogEntries() {
    return {
        entry("pro-display", CatalogFamily::external, "Apple", "Pro Display XDR", 2019, 6016, 3384),
        entry("studio-display", CatalogFamily::external, "Apple", "Studio Display", 2022, 5120,
              2880),
        entry("lg-27uk850", CatalogFamily::external, "LG", "27UK850-W", 2018, 3840, 2160, false),
        entry("dell-u2723qe", CatalogFamily::external, "Dell", "UltraSharp U2723QE", 2022, 3840,
              2160),
        entry("mbp-14", CatalogFamily::macbook, "Apple", "MacBook Pro 14-inch (M1 Pro, 2021)", 2021,
              3024, 1964),
        entry("mba-13", CatalogFamily::macbook, "Apple", "MacBook Air 13-inch (M2, 2022)", 2022,
              2560, 1664),
        entry("imac-24", CatalogFamily::iMac, "Apple", "iMac 24-inch (M1, 2021)", 2021, 4480, 2520),
        entry("ipad-pro-13", CatalogFamily::iPad, "Apple", "iPad Pro 12.9-inch (5th generation)",
              2021, 2732, 2048),
        entry("common-fhd", CatalogFamily::common, "Generic", "Full HD 1080p", std::nullopt, 1920,
              1080),
        entry("common-qhd", CatalogFamily::common, "Generic", "QHD 1440p", std::nullopt, 2560,
              1440),
        entry("common-uhd", CatalogFamily::common, "Generic", "4K UHD", std::nullopt, 3840, 2160),
    };
}

LiveDisplay builtinPanel() {
    // The second pair of numbers is half the first: 3024 by 1964 against 1512 by 982.
    auto d =
        display(1, "Built-in Retina Display", 1552, DisplayModeInfo{3024, 1964, 1512, 982, 120});
    d.isBuiltin = true;
    d.isMain = true;
    return d;
}

LiveDisplay externalMonitor() {
    return display(2, "U27 4K Monitor", 4268, DisplayModeInfo{3840, 2160, 1920, 1080, 60});
}

LiveDisplay ourVirtualDisplay() {
    // Taking the vendor number from `AppIdentity` keeps this display in step with that constant.
    return display(3, "Sidecar Canvas", CoreTypes::AppIdentity::virtualDisplayVendorID,
                   DisplayModeInfo{2560, 1440, 2560, 1440, 60});
}

LiveDisplay unreadableDisplay() {
    // The mode is present but all zeros, which differs from having no mode: a check for presence
    // alone passes, and dividing by its sizes would divide by zero.
    return display(4, "Lobby Projector", 1234, DisplayModeInfo{0, 0, 0, 0, 0});
}

}  // namespace norvane::FeatureTemplatePicker::Views::Samples
