#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

/// Everything the user configures. Users change it by loading it, changing
/// their own part and saving it whole. A default-constructed value is the
/// empty document.
struct Config {
    /// The version this build writes and the newest it reads.
    static constexpr std::int64_t currentSchemaVersion = 4;

    std::int64_t schemaVersion = currentSchemaVersion;
    /// The group library, in list order.
    std::vector<DisplayGroup> groups{};
    /// The active group as last recorded; absent when none is.
    std::optional<Uuid> activeGroupID{};
    AppSettings settings{};
    /// Tombstones: each deleted group's id and the stamped date of deletion.
    std::map<Uuid, Date> deletedGroups{};

    /// The document of a first launch or of a fresh start; made once.
    static const Config& empty();

    bool operator==(const Config&) const = default;
};

/// The date of the tombstone of group `id` deleted from `config` at `now`:
/// after the date of each stored copy, as a change is dated
/// (`DisplayGroup::stampAfter`), since a merge keeps a copy dated after its
/// tombstone and the copy deleted may be published already; and never before
/// a tombstone `config` holds for it.
[[nodiscard]] Date tombstoneDate(const Config& config, const Uuid& id, Date now);

/// What loading the stored document gave.
struct ConfigLoadOutcome {
    Config config{};
    /// Present when the stored document could not be used as it was and the
    /// store fell back; says what happened.
    std::optional<std::string> recoveryNote{};
    /// Nothing was stored at all; `config` is then the empty document.
    bool isFirstLaunch = false;

    bool operator==(const ConfigLoadOutcome&) const = default;
};

/// Keys in field order. "activeGroupID" is omitted when absent (null reads as
/// absent); "deletedGroups" alternates UUID text and date; every other key is
/// required. The settings nest in their own forgiving form.
template <>
struct JsonCodec<Config> {
    static Json encode(const Config& v);
    static Config decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes
