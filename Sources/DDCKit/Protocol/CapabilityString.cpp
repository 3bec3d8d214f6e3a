/*
 * Turns a capability string into a record in layers: the outer parentheses come off, the top level
 * is split into name and body pairs, and each known body is read as text, as a byte list or as
 * codes with optional value lists. The intermediate tags are views into the caller's text, so that
 * text must outlive them; the finished record owns copies.
 */
#include "DDCKit/Protocol/CapabilityString.hpp"


namespace norvane::DDCKit::CapabilityString {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Valid only for characters that isHexDigit accepts; others give meaningless numbers.
int hexValue(char c) {
    if (c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 folds upper case to lower: "B" (0x42) becomes "b" (0x62), which gives 11.
    return (c | 0x20) - 'a' + 10;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

/// A base-16 byte with an optional leading "+", or "-" before a zero value.
std::optional<std::uint8_t> byteValue(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : piece) {
        if (!isHexDigit(c)) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(hexValue(c));
        // Checking after each digit keeps `value` from overflowing on a long token. Leading zeros
        // do no harm: "0010" gives 16, while "100" reaches 256 and is rejected.
        if (value > 0xFF) {
            return std::nullopt;
        }
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::string lowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

std::string_view unwrapped(std::string_view text) {
    text = trimmed(text);
    if (text.empty() || text.front() != '(') {
        return text;
    }
    text.remove_prefix(1);
    // The closing parenthesis is optional, so a cut-off string can still be read. In
    // "(prot(monitor)" this removes the tag's own ")", but tags() runs an unclosed body to the end
    // and still finds "monitor".
    if (!text.empty() && text.back() == ')') {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::size_t> balancedEnd(std::string_view text, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')') {
            // A ")" at depth 0 is ignored, so the count cannot wrap below zero. For "60(0F 11)"
            // with `open` at 2, the result is 8.
            if (depth > 0 && --depth == 0) {
                return i;
            }
        }
    }
    return std::nullopt;
}

std::vector<Tag> tags(std::string_view inner) {
    std::vector<Tag> out;
    std::size_t cursor = 0;
    while (cursor < inner.size()) {
        const std::size_t open = inner.find('(', cursor);
        if (open == std::string_view::npos) {
            break;
        }
        // The name is all the text since the previous tag closed. A stray ")" between tags
        // therefore sticks to the next name, which parse() then does not recognise.
        const auto name = trimmed(inner.substr(cursor, open - cursor));
        const auto close = balancedEnd(inner, open);
        const std::size_t end = close.value_or(inner.size());
        if (!name.empty()) {
            out.push_back({name, inner.substr(open + 1, end - open - 1)});
        }
        if (!close) {
            break;
        }
        // Continues behind the closing parenthesis, so parentheses nested in a body stay part of
        // that body and start no tags here.
        cursor = end + 1;
    }
    return out;
}

std::vector<std::uint8_t> hexBytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto isSeparator = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r';
        };
        while (i < text.size() && isSeparator(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !isSeparator(text[i])) {
            ++i;
        }
        if (i > start) {
            // Only whitespace separates pieces here, so "0F,11" is a single piece and is dropped
            // whole.
            if (const auto b = byteValue(text.substr(start, i - start))) {
                out.push_back(*b);
            }
        }
    }
    return out;
}

void appendCode(std::string_view token, std::vector<VCPEntry>& entries) {
    if (const auto b = byteValue(token)) {
        entries.push_back({*b, {}});
    }
}

// Collects hex digits into a token until some other character ends it. "10 12 60(0F 11)" gives
// 0x10 and 0x12 without values, then 0x60 with 0x0F and 0x11.
std::vector<VCPEntry> vcpEntries(std::string_view body) {
    std::vector<VCPEntry> out;
    std::size_t tokenStart = 0;
    std::size_t tokenLength = 0;
    std::size_t i = 0;
    while (i < body.size()) {
        const char c = body[i];
        if (isHexDigit(c)) {
            if (tokenLength == 0) {
                tokenStart = i;
            }
            ++tokenLength;
            ++i;
            continue;
        }
        const auto token = body.substr(tokenStart, tokenLength);
        // A "(" counts as a value list only directly after a token that reads as a byte. After
        // "123", or after a space as in "60 (0F)", it acts as a plain separator and the values
        // inside are read as codes of their own.
        if (c == '(' && tokenLength > 0) {
            if (const auto code = byteValue(token)) {
                const auto close = balancedEnd(body, i);
                const std::size_t end = close.value_or(body.size());
                out.push_back({*code, hexBytes(body.substr(i + 1, end - i - 1))});
                tokenLength = 0;
                i = close ? end + 1 : body.size();
                continue;
            }
        }
        // Between consecutive separators the token is empty, which adds nothing.
        appendCode(token, out);
        tokenLength = 0;
        ++i;
    }
    // A code at the very end of the body has no separator after it to add it in the loop.
    appendCode(body.substr(tokenStart, tokenLength), out);
    return out;
}

ParsedCapabilities parse(std::string_view text) {
    ParsedCapabilities record;
    for (const auto& tag : tags(unwrapped(text))) {
        // Tag names match in any ASCII case; unknown tags are passed over. When a text tag or
        // "cmds" is repeated, the last one wins.
        const std::string name = lowercased(tag.name);
        if (name == "prot") {
            record.protocolClass = std::string(trimmed(tag.body));
        } else if (name == "type") {
            record.displayType = std::string(trimmed(tag.body));
        } else if (name == "model") {
            record.model = std::string(trimmed(tag.body));
        } else if (name == "mccs_ver") {
            record.mccsVersion = std::string(trimmed(tag.body));
        } else if (name == "cmds") {
            const auto bytes = hexBytes(tag.body);
            record.commands = {bytes.begin(), bytes.end()};
        } else if (name == "vcp") {
            // A later "vcp" tag replaces the earlier one entirely. Codes and values are cleared
            // together, so `vcpValues` never holds a code that `vcpCodes` lacks.
            record.vcpCodes.clear();
            record.vcpValues.clear();
            for (auto& entry : vcpEntries(tag.body)) {
                record.vcpCodes.insert(entry.code);
                if (!entry.values.empty()) {
                    // The first list of a code wins.
                    record.vcpValues.try_emplace(entry.code, std::move(entry.values));
                }
            }
        }
    }
    return record;
}

}  // namespace norvane::DDCKit::CapabilityString
