#pragma once

#include <string>
#include <string_view>

namespace norvane::CoreTypes::Unicode {

/// Canonical composition (NFC) and decomposition (NFD). Invalid UTF-8 is
/// returned unchanged.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

/// Equality under canonical equivalence: "é" precomposed equals "e" + U+0301.
bool canonicallyEqual(std::string_view a, std::string_view b);

/// Full Unicode lower-case mapping of every character (İ becomes "i̇").
std::string lowercased(std::string_view text);
/// Simple (one-to-one) upper-case mapping: ß and ligatures stay as they are.
std::string uppercased(std::string_view text);

/// General categories L* and N*.
bool isLetter(char32_t c);
bool isNumber(char32_t c);
/// The White_Space property.
bool isWhitespace(char32_t c);

/// Drops White_Space characters at both ends: blanks and line breaks.
std::string trimmingWhitespace(std::string_view text);

/// Space separators (general category Zs) and the tab: white space that does
/// not break a line.
bool isSpaceOrTab(char32_t c);
/// Drops spaces and tabs at both ends; line breaks stay.
std::string trimmingSpacesAndTabs(std::string_view text);

bool isValidUTF8(std::string_view text);

/// Code points of valid UTF-8 (invalid bytes become U+FFFD), and back.
std::u32string decodeUTF8(std::string_view text);
std::string encodeUTF8(std::u32string_view text);
void appendUTF8(std::string& out, char32_t c);

/// Number of code points, as a person counts characters closely enough for
/// length limits on names.
std::size_t characterCount(std::string_view text);

}  // namespace norvane::CoreTypes::Unicode
