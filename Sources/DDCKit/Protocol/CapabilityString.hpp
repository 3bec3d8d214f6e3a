#pragma once

// A lenient reader of MCCS capability strings: nested parenthesised tags
// such as "(prot(monitor)type(lcd)vcp(10 12 60(0F 11)))". It never fails;
// what it cannot read it skips, so a string it cannot make sense of yields
// an empty record.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvane::DDCKit {

/// What a capability string says, as far as it could be read.
struct ParsedCapabilities {
    /// "prot"
    std::optional<std::string> protocolClass{};
    /// "type"
    std::optional<std::string> displayType{};
    /// "model"
    std::optional<std::string> model{};
    /// "mccs_ver"
    std::optional<std::string> mccsVersion{};
    /// "cmds"
    std::set<std::uint8_t> commands{};
    /// Every code "vcp" lists.
    std::set<std::uint8_t> vcpCodes{};
    /// The codes of "vcp" that carry a non-empty value list.
    std::map<std::uint8_t, std::vector<std::uint8_t>> vcpValues{};

    bool operator==(const ParsedCapabilities&) const = default;
};

namespace CapabilityString {

/// One tag: its name and the text inside its parentheses.
struct Tag {
    std::string_view name;
    std::string_view body;
    bool operator==(const Tag&) const = default;
};

/// One code of a "vcp" body with its value list (empty when it has none).
struct VCPEntry {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> values{};
    bool operator==(const VCPEntry&) const = default;
};

ParsedCapabilities parse(std::string_view text);

/// The text inside the optional outer parentheses, trimmed.
std::string_view unwrapped(std::string_view text);
/// The tags of an unwrapped text, in order. A "(" that is never closed runs
/// to the end of the text; a "(" with no name before it is skipped with its
/// body.
std::vector<Tag> tags(std::string_view inner);
/// The index of the ")" closing the "(" at `open`, or nothing.
std::optional<std::size_t> balancedEnd(std::string_view text, std::size_t open);
/// The bytes of a whitespace-separated hexadecimal list; pieces that are not
/// a byte are skipped.
std::vector<std::uint8_t> hexBytes(std::string_view text);
/// The entries of a "vcp" body, in order.
std::vector<VCPEntry> vcpEntries(std::string_view body);
/// Adds `token` with an empty value list when it reads as a byte.
void appendCode(std::string_view token, std::vector<VCPEntry>& entries);

}  // namespace CapabilityString

}  // namespace norvane::DDCKit
