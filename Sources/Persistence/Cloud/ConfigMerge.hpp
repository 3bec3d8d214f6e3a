#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Uuid.hpp"

/// Merging the group library of this Mac with a copy from another one. Pure
/// functions: nothing here reads, writes or fails; callers save the result.
namespace norvane::Persistence::ConfigMerge {

/// How long a deletion is remembered: 180 days, long enough for every Mac to
/// see it.
inline constexpr double tombstoneLife = 15552000.0;

/// The group library as it travels through the cloud store.
struct Shared {
    /// In the order of the configuration that published it.
    std::vector<CoreTypes::DisplayGroup> groups{};
    /// Tombstones: each deleted group's id and when it was deleted.
    std::map<CoreTypes::Uuid, CoreTypes::Date> deletedGroups{};

    Shared() = default;
    Shared(std::vector<CoreTypes::DisplayGroup> groups,
           std::map<CoreTypes::Uuid, CoreTypes::Date> deletedGroups)
        : groups(std::move(groups)), deletedGroups(std::move(deletedGroups)) {}
    /// The library of `config`; its other fields are ignored.
    explicit Shared(const CoreTypes::Config& config)
        : groups(config.groups), deletedGroups(config.deletedGroups) {}

    bool operator==(const Shared&) const = default;
};

/// A tombstone dated `date` still counts at `now` while it is younger than
/// `tombstoneLife`; one dated in the future counts.
[[nodiscard]] bool isLiving(CoreTypes::Date date, CoreTypes::Date now);

/// `local` with its library merged with `remote`: per group the copy changed
/// last wins, a group goes when a tombstone is at least as new as its last
/// change, and tombstones older than `tombstoneLife` are forgotten. Groups
/// known locally keep their local positions; groups new to this Mac follow
/// in ascending order of their change dates. Every other field is `local`'s.
[[nodiscard]] CoreTypes::Config merge(const CoreTypes::Config& local, const Shared& remote,
                                      CoreTypes::Date now);

/// `config` without the group `id` and with its tombstone stamped at `date`
/// (whole seconds), also when no group had that id; dated later where the
/// group, or a tombstone already recorded for it, is (see
/// `CoreTypes::tombstoneDate`).
[[nodiscard]] CoreTypes::Config recordDeletion(const CoreTypes::Uuid& id, CoreTypes::Config config,
                                               CoreTypes::Date date);

/// The bytes two copies of one group are compared by when their change dates
/// are equal: compact JSON, keys sorted, dates as numbers, "\/" for a slash,
/// and the members of every set and dictionary ("layout", "modes",
/// "protectedDisplays", the extra-dock "enabledDisplays") sorted by their own
/// bytes, so that every Mac computes the same bytes for the same group and
/// all of them pick the same winner. Absent when the group cannot be encoded.
[[nodiscard]] std::optional<std::string> tieBreakBytes(const CoreTypes::DisplayGroup& group);

/// The same for a group already in its JSON form.
[[nodiscard]] std::optional<std::string> tieBreakBytes(CoreTypes::Json encodedGroup);

}  // namespace norvane::Persistence::ConfigMerge

namespace norvane::CoreTypes {

/// {"groups": [...], "deletedGroups": [UUID, date, ...]}; both keys
/// required, others ignored.
template <>
struct JsonCodec<Persistence::ConfigMerge::Shared> {
    static Json encode(const Persistence::ConfigMerge::Shared& v);
    static Persistence::ConfigMerge::Shared decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes
