#include <algorithm>

#include "FeatureGroupDetail/ViewModel/GroupDetailViewModel.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::CatalogEntry;
using CoreTypes::DisplayModeInfo;
using CoreTypes::Uuid;
using CoreTypes::VirtualDisplaySpec;

std::optional<VirtualDisplaySpec> GroupDetailViewModel::draftSpec(const Uuid& specID) const {
    if (!draft()) {
        return std::nullopt;
    }
    for (const auto& spec : draft()->displays) {
        if (spec.id == specID) {
            return spec;
        }
    }
    return std::nullopt;
}

std::optional<CatalogEntry> GroupDetailViewModel::catalogEntry(
    const VirtualDisplaySpec& spec) const {
    if (!spec.catalogEntryID || !catalog_) {
        return std::nullopt;
    }
    // The catalogue hands out the list it loaded once, so no copy is kept here.
    std::vector<CatalogEntry> entries;
    try {
        entries = catalog_->entries();
    } catch (const CoreTypes::CatalogError&) {
        return std::nullopt;  // an unreadable catalogue makes every display a custom one
    }
    for (auto& entry : entries) {
        if (entry.id == *spec.catalogEntryID) {
            return std::move(entry);
        }
    }
    return std::nullopt;
}

ResolutionOption GroupDetailViewModel::nativeOption(const VirtualDisplaySpec& spec) const {
    if (const auto entry = catalogEntry(spec)) {
        return {entry->pixelWidth, entry->pixelHeight, entry->hiDPI, true};
    }
    // A custom display keeps the size it was saved with while other sizes
    // are tried in the draft.
    if (const auto& saved = persistedSelection()) {
        for (const auto& s : saved->displays) {
            if (s.id == spec.id) {
                return {s.pixelWidth, s.pixelHeight, s.hiDPI, true};
            }
        }
    }
    return {spec.pixelWidth, spec.pixelHeight, spec.hiDPI, true};
}

std::vector<ResolutionOption> GroupDetailViewModel::resolutionOptions(const Uuid& specID) const {
    const auto spec = draftSpec(specID);
    if (!spec) {
        return {};
    }
    const auto native = nativeOption(*spec);
    auto options =
        ResolutionOption::variants(native.pixelWidth, native.pixelHeight, native.isHiDPI);
    // The current size is always offered, last.
    if (std::none_of(options.begin(), options.end(),
                     [&](const ResolutionOption& o) { return o.matches(*spec); })) {
        options.push_back({spec->pixelWidth, spec->pixelHeight, spec->hiDPI, false});
    }
    return options;
}

std::optional<ResolutionOption> GroupDetailViewModel::selectedResolution(const Uuid& specID) const {
    const auto spec = draftSpec(specID);
    if (!spec) {
        return std::nullopt;
    }
    for (const auto& option : resolutionOptions(specID)) {
        if (option.matches(*spec)) {
            return option;
        }
    }
    return std::nullopt;
}

bool GroupDetailViewModel::isCustomDisplay(const Uuid& specID) const {
    const auto spec = draftSpec(specID);
    return spec && !catalogEntry(*spec);
}

std::vector<double> GroupDetailViewModel::refreshRateOptions(const Uuid& specID) const {
    const auto spec = draftSpec(specID);
    if (!spec) {
        return {};
    }
    const auto entry = catalogEntry(*spec);
    if (!entry || entry->refreshRates.empty()) {
        return {spec->refreshRate};
    }
    // Offered only as fast as a virtual display can be created: faster
    // rates become the highest one, once.
    std::vector<double> rates;
    bool capped = false;
    for (const double rate : entry->refreshRates) {
        if (rate <= maximumRefreshRate) {
            rates.push_back(rate);
        } else {
            capped = true;
        }
    }
    if (capped && std::find(rates.begin(), rates.end(), maximumRefreshRate) == rates.end()) {
        rates.push_back(maximumRefreshRate);
    }
    if (std::find(rates.begin(), rates.end(), spec->refreshRate) == rates.end()) {
        rates.push_back(spec->refreshRate);
    }
    std::stable_sort(rates.begin(), rates.end(), std::greater<>());
    return rates;
}

std::vector<DisplayModeInfo> GroupDetailViewModel::groupModeOptions(std::uint32_t displayID) const {
    try {
        return displays_->availableModes(displayID);
    } catch (const CoreTypes::DisplayError&) {
        return {};  // no modes to offer; not worth an alert
    }
}

}  // namespace norvane::FeatureGroupDetail
