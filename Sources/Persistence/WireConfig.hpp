#pragma once

// The on-disk form of the configuration document: "config.json", its backup
// copy and the dated backups. Differs from the shared types' own JSON form in
// that display references at group level are their key text, layout and modes
// are objects keyed by that text, points are {"x", "y"}, tombstones are an
// object keyed by UUID text, and some group keys may be missing on reading.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Date.hpp"
#include "CoreTypes/Model/AppSettings.hpp"
#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/DisplayGroup.hpp"
#include "CoreTypes/Model/DisplayModeInfo.hpp"
#include "CoreTypes/Model/DisplayRef.hpp"
#include "CoreTypes/Model/ExtraDockSettings.hpp"
#include "CoreTypes/Model/KeyCombo.hpp"
#include "CoreTypes/Model/VirtualDisplaySpec.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::Persistence {

namespace ConfigFileFastPath {
class GroupCounter;
}

/// {"x": number, "y": number}, both required.
struct WirePoint {
    double x = 0;
    double y = 0;
    bool operator==(const WirePoint&) const = default;
};

/// A display reference as its bare key text ("virtual:<UUID>",
/// "physical:<identifier>").
struct WireDisplayRef {
    CoreTypes::DisplayRef ref{};
    bool operator==(const WireDisplayRef&) const = default;
};

/// An object from reference key text to point.
struct WireLayout {
    std::map<CoreTypes::DisplayRef, WirePoint> points{};
    bool operator==(const WireLayout&) const = default;
};

/// An object from reference key text to mode.
struct WireModes {
    std::map<CoreTypes::DisplayRef, CoreTypes::DisplayModeInfo> byRef{};
    bool operator==(const WireModes&) const = default;
};

/// One element of "groups". The optional fields are always present when built
/// from a group; on reading, a missing or null one takes its default.
struct WireGroup {
    CoreTypes::Uuid id{};
    std::string name{};
    std::string symbol{};
    std::vector<CoreTypes::VirtualDisplaySpec> displays{};
    WireDisplayRef mainDisplayRef{};
    WireLayout layout{};
    bool includePhysicalDisplays = false;
    std::optional<CoreTypes::KeyCombo> hotkey{};
    bool activateOnLaunch = false;
    std::optional<CoreTypes::ExtraDockSettings> extraDockSettings{};
    std::optional<WireModes> modes{};
    std::optional<std::vector<WireDisplayRef>> protectedDisplays{};
    std::optional<CoreTypes::Date> modifiedAt{};

    /// 1970-01-01 00:00:00 UTC, the change date of a group from before dates
    /// were kept.
    static constexpr CoreTypes::Date unknownModificationDate{
        -CoreTypes::Date::kReferenceDateUnixSeconds};

    WireGroup() = default;
    explicit WireGroup(const CoreTypes::DisplayGroup& group);
    /// Defaults for what is missing: no modes, no protected displays, the
    /// default extra-dock settings, modified at 1970-01-01 00:00:00 UTC.
    [[nodiscard]] CoreTypes::DisplayGroup model() const;
};

/// The whole file.
struct WireConfig {
    /// The version this build writes.
    static constexpr std::int64_t writtenSchemaVersion = 4;

    std::int64_t schemaVersion = writtenSchemaVersion;
    std::optional<CoreTypes::Uuid> activeGroupID{};
    std::vector<WireGroup> groups{};
    CoreTypes::AppSettings settings{};
    /// Tombstones keyed by UUID text; always present when built from a config.
    std::optional<std::map<std::string, CoreTypes::Date>> deletedGroups{};

    WireConfig() = default;
    /// Always schema version 4, whatever `config.schemaVersion` says.
    explicit WireConfig(const CoreTypes::Config& config);
    /// Tombstone keys that are not UUID text are dropped.
    [[nodiscard]] CoreTypes::Config model() const;

    /// The file's text: pretty-printed, keys sorted at every level, "/" as
    /// "\/". Throws CoreTypes::EncodingError (a non-finite number). The text
    /// may be written into `buffer`'s storage, such as the previous text's, so
    /// that a large file needs no fresh memory.
    static std::string encodeFile(const CoreTypes::Config& config, std::string buffer = {});
    /// Reads the file's text as it stands, without looking at its schema
    /// version or migrating it. Throws CoreTypes::DecodingError.
    static CoreTypes::Config decodeFile(std::string_view text);
    /// How many groups decodeFile reads from the text, found by `counter`
    /// without building the whole configuration wherever the fast reader
    /// can tell. Throws as decodeFile does.
    static std::size_t groupCountOfFile(const std::string& text,
                                        ConfigFileFastPath::GroupCounter& counter);
};

/// The writer options of the configuration file.
inline constexpr CoreTypes::JsonWriteOptions kConfigFileWriteOptions{
    .pretty = true, .sortedKeys = true, .escapeSlashes = true};

}  // namespace norvane::Persistence

namespace norvane::CoreTypes {

template <>
struct JsonCodec<Persistence::WirePoint> {
    static Json encode(const Persistence::WirePoint& v);
    static Persistence::WirePoint decode(const Json& j, const CodingPath& path);
};

/// Fails with dataCorrupted "malformed display reference <quoted text>".
template <>
struct JsonCodec<Persistence::WireDisplayRef> {
    static Json encode(const Persistence::WireDisplayRef& v);
    static Persistence::WireDisplayRef decode(const Json& j, const CodingPath& path);
};

/// Fails with dataCorrupted "malformed layout key <quoted key>".
template <>
struct JsonCodec<Persistence::WireLayout> {
    static Json encode(const Persistence::WireLayout& v);
    static Persistence::WireLayout decode(const Json& j, const CodingPath& path);
};

/// Fails with dataCorrupted "malformed mode key <quoted key>".
template <>
struct JsonCodec<Persistence::WireModes> {
    static Json encode(const Persistence::WireModes& v);
    static Persistence::WireModes decode(const Json& j, const CodingPath& path);
};

template <>
struct JsonCodec<Persistence::WireGroup> {
    static Json encode(const Persistence::WireGroup& v);
    static Persistence::WireGroup decode(const Json& j, const CodingPath& path);
};

template <>
struct JsonCodec<Persistence::WireConfig> {
    static Json encode(const Persistence::WireConfig& v);
    static Persistence::WireConfig decode(const Json& j, const CodingPath& path);
};

}  // namespace norvane::CoreTypes
