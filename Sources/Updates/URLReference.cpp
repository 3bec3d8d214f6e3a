/*
 * Resolves a URL reference against a base address. Both texts go through split, which refuses
 * malformed input and cuts the rest into Parts; resolveURLReference then takes each part of the
 * target from the reference or the base, with merge and removeDotSegments shaping the path, and
 * recompose joins the parts into text again. Nothing is kept between calls, and refused input
 * comes back as an empty optional.
 */
#include "Updates/URLReference.hpp"

#include <cctype>

namespace norvane::Updates {

namespace {

// An absent optional differs from an empty string: "a?" has an empty query, "a" has none, and
// recompose writes the "?" only for the first.
struct Parts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHex(char c) {
    // isxdigit is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The characters RFC 3986 allows anywhere in a reference: unreserved,
// reserved, and "%" as the start of an escape.
bool isAddressCharacter(char c) {
    if (isAlpha(c) || (c >= '0' && c <= '9')) {
        return true;
    }
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return allowed.find(c) != std::string_view::npos;
}

bool isWellFormed(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isAddressCharacter(text[i])) {
            return false;
        }
        if (text[i] == '%' &&
            (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

// Splits as the regular expression of RFC 3986, appendix B.
std::optional<Parts> split(std::string_view text) {
    if (!isWellFormed(text)) {
        return std::nullopt;
    }
    Parts parts;
    // A colon ends a scheme only when it comes before any "/", "?" or "#": "a:b" has the scheme
    // "a", "a/b:c" has none.
    const auto schemeEnd = text.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && text[schemeEnd] == ':') {
        const auto scheme = text.substr(0, schemeEnd);
        if (scheme.empty() || !isAlpha(scheme.front())) {
            return std::nullopt;
        }
        for (const char c : scheme) {
            if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
                return std::nullopt;
            }
        }
        parts.scheme = std::string(scheme);
        text.remove_prefix(schemeEnd + 1);
    }
    // The fragment is cut off first because it may contain "?", and the query before authority and
    // path because it may contain "/".
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto slash = text.find('/');
        parts.authority = std::string(text.substr(0, slash));
        // substr throws when it starts past the end, so an authority with no path after it needs
        // its own case.
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    parts.path = std::string(text);
    return parts;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string input) {
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.erase(0, 3);
        } else if (input.starts_with("./")) {
            input.erase(0, 2);
        } else if (input.starts_with("/./")) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // For "/a/b/../c" the output is "/a/b" when the input is "/../c"; the input becomes
            // "/c", the output is cut at its last slash to "/a", and the result is "/a/c". A final
            // "/.." leaves "/", so the path keeps its trailing slash.
            input = input.size() == 3 ? "/" : input.substr(3);
            const auto last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            const auto next = input.find('/', input.front() == '/' ? 1 : 0);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return output;
}

// RFC 3986, section 5.2.3.
std::string merge(const Parts& base, const std::string& path) {
    if (base.authority && base.path.empty()) {
        return "/" + path;
    }
    // With the base path "/updates/list.json" the last slash is at 8, so "app.dmg" becomes
    // "/updates/app.dmg".
    const auto slash = base.path.rfind('/');
    return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + path;
}

std::string recompose(const Parts& p) {
    std::string text;
    if (p.scheme) {
        text += *p.scheme + ":";
    }
    if (p.authority) {
        text += "//" + *p.authority;
    }
    text += p.path;
    if (p.query) {
        text += "?" + *p.query;
    }
    if (p.fragment) {
        text += "#" + *p.fragment;
    }
    return text;
}

}  // namespace

std::optional<std::string> resolveURLReference(std::string_view base, std::string_view reference) {
    const auto b = split(base);
    const auto r = split(reference);
    if (!b || !r || !b->scheme) {
        return std::nullopt;
    }
    // RFC 3986, section 5.2.2, strict form.
    Parts t;
    if (r->scheme) {
        t = *r;
        t.path = removeDotSegments(r->path);
    } else {
        t.scheme = b->scheme;
        if (r->authority) {
            t.authority = r->authority;
            t.path = removeDotSegments(r->path);
            t.query = r->query;
        } else {
            t.authority = b->authority;
            if (r->path.empty()) {
                t.path = b->path;
                // Only an absent query falls back to the base's; a bare "?" counts as present and
                // replaces it.
                t.query = r->query ? r->query : b->query;
            } else {
                t.path = removeDotSegments(r->path.front() == '/' ? r->path : merge(*b, r->path));
                t.query = r->query;
            }
        }
    }
    t.fragment = r->fragment;
    return recompose(t);
}

}  // namespace norvane::Updates
