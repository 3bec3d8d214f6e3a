/*
 * Merges two copies of a group library and turns the shared copy into JSON and back. `merge`
 * unites the tombstones and drops the expired ones, then hands them to `resolveGroups`, which
 * picks one copy per id, removes deleted groups and settles the order. Copies with equal dates are
 * decided by `tieBreakBytes`, which first brings sets and dictionaries into one order, so that the
 * winner does not hang on how a set happened to be written. No state is kept between calls.
 */
#include "Persistence/Cloud/ConfigMerge.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::Persistence::ConfigMerge {

using CoreTypes::Config;
using CoreTypes::Date;
using CoreTypes::DisplayGroup;
using CoreTypes::Json;
using CoreTypes::Uuid;

namespace {

// Writes both the sort keys and the final tie-break bytes. The options are part of the comparison:
// a Mac writing with others could pick another winner from the same two copies.
std::string compactSorted(const Json& value) {
    return CoreTypes::writeJson(value,
                                {.pretty = false, .sortedKeys = true, .escapeSlashes = true});
}

/// Puts the elements of a set written as an array into byte order.
void sortElements(Json& array) {
    if (!array.is_array()) {
        return;
    }
    std::vector<std::pair<std::string, Json>> keyed;
    keyed.reserve(array.size());
    for (auto& element : array) {
        // The bytes are complete before the element is moved, since `std::move` only casts and the
        // pair is built after both arguments. Order is by text, not by value: 10 comes before 9.
        keyed.emplace_back(compactSorted(element), std::move(element));
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Json sorted = Json::array();
    for (auto& [bytes, element] : keyed) {
        sorted.push_back(std::move(element));
    }
    array = std::move(sorted);
}

/// Puts the pairs of a dictionary written as alternating keys and values into
/// the byte order of their keys (then values, should a peer repeat a key).
void sortPairs(Json& array) {
    // An odd length cannot be keys and values in turn; leaving it alone also keeps `array[i + 1]`
    // in range below.
    if (!array.is_array() || array.size() % 2 != 0) {
        return;
    }
    struct Pair {
        std::string keyBytes;
        std::string valueBytes;
        Json key;
        Json value;
    };
    std::vector<Pair> pairs;
    pairs.reserve(array.size() / 2);
    for (std::size_t i = 0; i < array.size(); i += 2) {
        // Braced initializers run left to right, so both byte strings are written before key and
        // value are moved out; `Pair` must keep its byte fields first. ["b",2,"a",1] ends up as
        // ["a",1,"b",2].
        pairs.push_back({compactSorted(array[i]), compactSorted(array[i + 1]), std::move(array[i]),
                         std::move(array[i + 1])});
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(a.keyBytes, a.valueBytes) < std::tie(b.keyBytes, b.valueBytes);
    });
    Json sorted = Json::array();
    for (auto& p : pairs) {
        sorted.push_back(std::move(p.key));
        sorted.push_back(std::move(p.value));
    }
    array = std::move(sorted);
}

/// Whether the newcomer replaces the holder when both carry the same id.
bool newcomerWins(const DisplayGroup& holder, const DisplayGroup& newcomer) {
    if (holder.modifiedAt > newcomer.modifiedAt) {
        return false;
    }
    if (newcomer.modifiedAt > holder.modifiedAt) {
        return true;
    }
    if (holder.modifiedAt != newcomer.modifiedAt) {
        // Unordered dates (not a number): keep what we have.
        return false;
    }
    // Encoding waits until here because only equal dates need it. The smaller bytes win whichever
    // copy was met first; identical copies leave the holder in place.
    const auto holderBytes = tieBreakBytes(holder);
    const auto newcomerBytes = tieBreakBytes(newcomer);
    if (!holderBytes || !newcomerBytes) {
        return false;
    }
    // std::string compares its bytes as unsigned values; a proper prefix is
    // the smaller.
    return *newcomerBytes < *holderBytes;
}

std::vector<DisplayGroup> resolveGroups(const std::vector<DisplayGroup>& local,
                                        const std::vector<DisplayGroup>& remote,
                                        const std::map<Uuid, Date>& tombstones) {
    struct Winner {
        DisplayGroup group;
        bool known = false;  // the id occurs in the local list
    };
    // Winners in the order their ids were first met: local ids at the place
    // of their first local copy, then remote-only ids in remote order.
    std::vector<Winner> winners;
    // Maps an id to its position in `winners`. Positions hold only while `winners` grows, so this
    // must not be used after the erase below.
    std::unordered_map<Uuid, std::size_t> index;
    const auto meet = [&](const DisplayGroup& group, bool fromLocal) {
        const auto [it, inserted] = index.try_emplace(group.id, winners.size());
        if (inserted) {
            winners.push_back({group, fromLocal});
        } else if (newcomerWins(winners[it->second].group, group)) {
            // Only the group is replaced: slot and `known` stay, so a local group that loses to
            // its remote copy keeps its local place.
            winners[it->second].group = group;
        }
    };
    for (const auto& group : local) {
        meet(group, true);
    }
    for (const auto& group : remote) {
        meet(group, false);
    }

    // Runs once the copies are settled, so a tombstone is held against the winning copy's date.
    // Dated 100, it removes a group changed at 100 but not one changed at 101.
    std::erase_if(winners, [&](const Winner& w) {
        const auto tomb = tombstones.find(w.group.id);
        return tomb != tombstones.end() && tomb->second >= w.group.modifiedAt;
    });

    // Local ids were all met before any remote-only one.
    const auto firstRemoteOnly =
        std::find_if(winners.begin(), winners.end(), [](const Winner& w) { return !w.known; });
    // Stable, so remote-only groups with equal dates stay in remote order.
    std::stable_sort(firstRemoteOnly, winners.end(), [](const Winner& a, const Winner& b) {
        return a.group.modifiedAt < b.group.modifiedAt;
    });

    std::vector<DisplayGroup> out;
    out.reserve(winners.size());
    for (auto& w : winners) {
        out.push_back(std::move(w.group));
    }
    return out;
}

}  // namespace

bool isLiving(Date date, Date now) {
    // A tombstone exactly `tombstoneLife` old has expired. A future date gives a negative age,
    // which passes.
    return now.secondsSinceReferenceDate - date.secondsSinceReferenceDate < tombstoneLife;
}

Config merge(const Config& local, const Shared& remote, Date now) {
    std::map<Uuid, Date> tombstones = local.deletedGroups;
    for (const auto& [id, date] : remote.deletedGroups) {
        const auto [it, inserted] = tombstones.try_emplace(id, date);
        // The later deletion counts: 100 here and 250 there give 250.
        if (!inserted && it->second < date) {
            it->second = date;
        }
    }
    // Must precede `resolveGroups`, or an expired tombstone could still remove a group.
    std::erase_if(tombstones, [&](const auto& entry) { return !isLiving(entry.second, now); });

    Config out = local;
    out.groups = resolveGroups(local.groups, remote.groups, tombstones);
    out.deletedGroups = std::move(tombstones);
    return out;
}

Config recordDeletion(const Uuid& id, Config config, Date date) {
    // Comes before the erase because `tombstoneDate` looks at the group in `config`, which must
    // still be there.
    config.deletedGroups.insert_or_assign(id, CoreTypes::tombstoneDate(config, id, date));
    std::erase_if(config.groups, [&](const DisplayGroup& g) { return g.id == id; });
    return config;
}

std::optional<std::string> tieBreakBytes(const DisplayGroup& group) {
    try {
        return tieBreakBytes(CoreTypes::encodeJson(group));
    } catch (const CoreTypes::EncodingError&) {
        return std::nullopt;
    }
}

std::optional<std::string> tieBreakBytes(Json encodedGroup) {
    if (!encodedGroup.is_object()) {
        return std::nullopt;
    }
    // `sortedKeys` orders the members of objects, not the elements of arrays, so sets and
    // dictionaries written as arrays are sorted by hand. An absent key is skipped.
    for (const char* key : {"layout", "modes"}) {
        if (auto it = encodedGroup.find(key); it != encodedGroup.end()) {
            sortPairs(*it);
        }
    }
    if (auto it = encodedGroup.find("protectedDisplays"); it != encodedGroup.end()) {
        sortElements(*it);
    }
    if (auto dock = encodedGroup.find("extraDockSettings");
        dock != encodedGroup.end() && dock->is_object()) {
        if (auto it = dock->find("enabledDisplays"); it != dock->end()) {
            sortElements(*it);
        }
    }
    try {
        return compactSorted(encodedGroup);
    } catch (const CoreTypes::EncodingError&) {
        return std::nullopt;
    }
}

}  // namespace norvane::Persistence::ConfigMerge

namespace norvane::CoreTypes {

Json JsonCodec<Persistence::ConfigMerge::Shared>::encode(
    const Persistence::ConfigMerge::Shared& v) {
    Coding::ObjectWriter w;
    w.set("groups", v.groups)
        .setJson("deletedGroups", Coding::encodePairs<Uuid, Date>(v.deletedGroups));
    return std::move(w).finish();
}

Persistence::ConfigMerge::Shared JsonCodec<Persistence::ConfigMerge::Shared>::decode(
    const Json& j, const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    return Persistence::ConfigMerge::Shared{
        r.required<std::vector<DisplayGroup>>("groups"),
        Coding::decodePairs<Uuid, Date>(r.require("deletedGroups"), r.pathFor("deletedGroups")),
    };
}

}  // namespace norvane::CoreTypes
