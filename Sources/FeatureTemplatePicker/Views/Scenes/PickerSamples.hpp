#pragma once

// Stand-ins for the catalogue and the display provider that the picker's
// screenshots and tests run on: a few entries, displays like the default
// simulated machine's, and a switch that makes each source fail.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Protocols/CatalogProviding.hpp"
#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "CoreTypes/Support/Broadcaster.hpp"

namespace norvane::FeatureTemplatePicker::Views::Samples {

/// A catalogue over a list of entries; searching matches the words of the
/// query against name, vendor and pixel size, without regard to case.
class SampleCatalog final : public CoreTypes::CatalogProviding {
public:
    explicit SampleCatalog(std::vector<CoreTypes::CatalogEntry> entries)
        : all(std::move(entries)) {}

    std::vector<CoreTypes::CatalogEntry> all;
    /// Loading throws, and searching finds nothing, as the real one does.
    bool broken = false;

    std::vector<CoreTypes::CatalogEntry> entries() const override;
    std::vector<CoreTypes::CatalogEntry> search(std::string_view query) const override;
    CoreTypes::VirtualDisplaySpec spec(const CoreTypes::CatalogEntry& entry,
                                       const std::optional<std::string>& name) const override;
};

class SampleDisplays final : public CoreTypes::DisplayProviding {
public:
    explicit SampleDisplays(std::vector<CoreTypes::LiveDisplay> list) : displays(std::move(list)) {}

    std::vector<CoreTypes::LiveDisplay> displays;
    /// Reading the topology throws.
    bool broken = false;

    CoreTypes::DisplayTopology snapshot() override;
    CoreTypes::Subscription<CoreTypes::DisplayTopology> changes() override;
    std::vector<CoreTypes::DisplayModeInfo> availableModes(std::uint32_t) override { return {}; }
    void apply(const CoreTypes::LayoutPlan&, std::stop_token) override {}

private:
    CoreTypes::Broadcaster<CoreTypes::DisplayTopology> changes_;
};

/// One entry; verified unless said otherwise.
CoreTypes::CatalogEntry entry(std::string id, CoreTypes::CatalogFamily family, std::string vendor,
                              std::string name, std::optional<std::int64_t> year,
                              std::int64_t width, std::int64_t height, bool verified = true);

/// External monitors, laptops, an iMac, an iPad and common formats; one
/// external monitor is unverified.
std::vector<CoreTypes::CatalogEntry> catalogEntries();

/// The default machine's built-in panel and external monitor.
CoreTypes::LiveDisplay builtinPanel();
CoreTypes::LiveDisplay externalMonitor();
/// One of our own virtual displays, and a display whose mode reads 0 × 0.
CoreTypes::LiveDisplay ourVirtualDisplay();
CoreTypes::LiveDisplay unreadableDisplay();

}  // namespace norvane::FeatureTemplatePicker::Views::Samples
