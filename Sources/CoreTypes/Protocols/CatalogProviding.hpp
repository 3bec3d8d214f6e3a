#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Errors/CatalogError.hpp"
#include "CoreTypes/Model/CatalogEntry.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"

namespace norvane::CoreTypes {

/// The catalogue of known display models, read-only.
class CatalogProviding {
public:
    virtual ~CatalogProviding() = default;

    /// Every entry in catalogue order: by family, then the built-in order
    /// with the user's added entries after it. Throws CatalogError when the
    /// catalogue failed to load.
    [[nodiscard]] virtual std::vector<CatalogEntry> entries() const = 0;

    /// The entries matching `query`, best first; every entry for a query
    /// without words; empty when nothing matches or loading failed. Never
    /// throws.
    [[nodiscard]] virtual std::vector<CatalogEntry> search(std::string_view query) const = 0;

    /// A new virtual display description made from `entry`, named `name`
    /// when given, else after the entry.
    [[nodiscard]] virtual VirtualDisplaySpec spec(const CatalogEntry& entry,
                                                  const std::optional<std::string>& name) const = 0;
};

}  // namespace norvane::CoreTypes
