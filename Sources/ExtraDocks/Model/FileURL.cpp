/*
 * Turns URL text or a file system path into a percent-encoded absolute path, and back into the
 * plain path, name and extension. Both factories, parse and fromPath, end in removingDotSegments,
 * so the stored string starts with "/" and holds no plain "." or ".." segment. The accessors build
 * on each other: pathExtension asks lastPathComponent, which asks path, which decodes the stored
 * string on each call. The decoder does no checking of its own and relies on the factories having
 * let through only well-formed escapes.
 */
#include "ExtraDocks/Model/FileURL.hpp"

#include <algorithm>
#include <vector>

namespace norvane::ExtraDocks {

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a digit that isHex accepts. Setting bit 0x20 folds "A" to "F" onto "a" to "f", so both
// "B" and "b" give 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// Unreserved characters, sub-delimiters, ":", "@" and "/": what a path may
// hold unescaped.
bool isPathCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
    return allowed.find(c) != std::string_view::npos;
}

// Folds case by setting bit 0x20, which maps ASCII capitals to small letters whatever the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((a[i] | 0x20) != (b[i] | 0x20)) {
            return false;
        }
    }
    return true;
}

// Removes "." and ".." segments; ".." at the root stays at the root. A
// trailing slash, or a path ending in a dot segment, keeps its final slash.
std::string removingDotSegments(std::string_view path) {
    // The views point into `path`, so they are good only while the caller's text lives.
    std::vector<std::string_view> kept;
    bool trailingSlash = false;
    std::size_t at = 1;  // past the leading "/"
    // The bound includes path.size() so that the empty segment after a final slash is seen too:
    // "/a/" yields "a" and "", which join back to "/a/".
    while (at <= path.size()) {
        const auto end = std::min(path.find('/', at), path.size());
        const auto segment = path.substr(at, end - at);
        const bool last = end == path.size();
        if (segment == ".") {
            trailingSlash = last;
        } else if (segment == "..") {
            // Popping only when something is kept holds ".." at the root. "/a/../../b" pops "a",
            // ignores the second "..", and gives "/b".
            if (!kept.empty()) {
                kept.pop_back();
            }
            trailingSlash = last;
        } else {
            kept.push_back(segment);
            trailingSlash = false;
        }
        at = end + 1;
    }
    std::string out;
    for (const auto segment : kept) {
        out += '/';
        out += segment;
    }
    // With nothing kept the result must still be the root. "/a/b/.." keeps "a" and, since the dot
    // segment came last, gives "/a/".
    if (out.empty() || trailingSlash) {
        out += '/';
    }
    return out;
}

// Decodes in a single pass, so an escaped percent sign is not decoded twice: "%2541" becomes
// "%41", not "A". "%20" gives 2 * 16 + 0 = 32, a space.
std::string decoded(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            out += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

}  // namespace

std::optional<FileURL> FileURL::parse(std::string_view text) {
    constexpr std::string_view scheme = "file:";
    if (text.size() < scheme.size() || !equalsIgnoringCase(text.substr(0, scheme.size()), scheme)) {
        return std::nullopt;
    }
    auto rest = text.substr(scheme.size());
    // The authority part is optional: "file:/a" skips this block and is accepted as it stands.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const auto host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost")) {
            return std::nullopt;
        }
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) {
        return std::nullopt;
    }
    // Checks the encoded text before anything is stored. "?" and "#" are not path characters,
    // which is how a query or a fragment is refused.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '%') {
            // The length test comes first, so a "%" with fewer than two characters after it is
            // refused before they are read.
            if (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2]) ||
                (rest[i + 1] == '0' && rest[i + 2] == '0')) {
                return std::nullopt;
            }
            i += 2;
        } else if (!isPathCharacter(c)) {
            return std::nullopt;
        }
    }
    return FileURL(removingDotSegments(rest));
}

// Encodes byte by byte, so a UTF-8 "é" becomes "%C3%A9" and a literal "%" becomes "%25". An empty
// path becomes "/".
FileURL FileURL::fromPath(const std::filesystem::path& path) {
    const std::string raw = path.is_absolute() ? path.string() : "/" + path.string();
    std::string encoded;
    encoded.reserve(raw.size());
    constexpr char digits[] = "0123456789ABCDEF";
    for (const char c : raw) {
        if (c != '%' && isPathCharacter(c)) {
            encoded += c;
        } else {
            // char may be signed; without the cast a byte above 0x7F could be negative and the
            // shift would index outside `digits`.
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return FileURL(removingDotSegments(encoded));
}

std::string FileURL::path() const {
    std::string p = decoded(encodedPath_);
    // Stopping at one character keeps the root as "/"; elsewhere all final slashes go, so "/a//"
    // gives "/a".
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    return p;
}

std::string FileURL::lastPathComponent() const {
    const std::string p = path();
    if (p == "/") {
        return p;
    }
    // The path starts with "/", so rfind finds a slash.
    return p.substr(p.rfind('/') + 1);
}

// "a.tar.gz" gives "gz", and ".profile" gives nothing because its only dot is at 0. A name ending
// in a dot, such as "a.", also gives an empty string.
std::string FileURL::pathExtension() const {
    const std::string name = lastPathComponent();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "/") {
        return {};
    }
    return name.substr(dot + 1);
}

}  // namespace norvane::ExtraDocks
