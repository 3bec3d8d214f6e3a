#include "CoreTypes/Coding/JsonTextWriter.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "CoreTypes/Text/NumberText.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

using namespace std::string_view_literals;

namespace Coding {

namespace {

/// Writes `v` from its digits scaled to a whole number when it has one to
/// three decimals and 1 <= |v| < 1e9, as most fractions in a configuration
/// (refresh rates) do; returns null for any other value. There, decimals of
/// that length lie far more than a double's rounding apart, so the one that
/// reads back as `v` is the shortest text, and plain notation is shorter than
/// an exponent: the bytes are std::to_chars's, without its general search.
char* writeFewDecimals(char* out, double v) {
    const double magnitude = std::fabs(v);
    if (!(magnitude >= 1.0 && magnitude < 1e9)) {
        return nullptr;
    }
    constexpr double kScales[] = {10.0, 100.0, 1000.0};
    for (std::size_t decimals = 1; decimals <= 3; ++decimals) {
        const double scale = kScales[decimals - 1];
        // A wrong rounding here fails the check below, never gives other bytes.
        const auto scaled = static_cast<std::uint64_t>(magnitude * scale + 0.5);
        // Both are exact, so the quotient is what reading the decimal gives.
        if (static_cast<double>(scaled) / scale != magnitude) {
            continue;
        }
        char digits[24];
        const auto count = static_cast<std::size_t>(
            std::to_chars(digits, digits + sizeof digits, scaled).ptr - digits);
        if (std::signbit(v)) {
            *out++ = '-';
        }
        const std::size_t whole = count - decimals;
        std::memcpy(out, digits, whole);
        out += whole;
        *out++ = '.';
        std::memcpy(out, digits + whole, decimals);
        return out + decimals;
    }
    return nullptr;
}

}  // namespace

char* writeNumberText(char* out, double v) {
    // Whole values are written as integers while every neighbouring integer
    // is still a double, so "60" reads back as 60 and stays readable as Int.
    if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0) {
        const auto whole = static_cast<std::int64_t>(v);
        if (whole == 0 && std::signbit(v)) {
            *out++ = '-';
            *out++ = '0';
            return out;
        }
        return std::to_chars(out, out + 32, whole).ptr;
    }
    if (char* end = writeFewDecimals(out, v)) {
        return end;
    }
    return std::to_chars(out, out + 32, v).ptr;
}

void appendNumberText(std::string& out, double v) {
    char buffer[32];
    out.append(buffer, writeNumberText(buffer, v));
}

}  // namespace Coding

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

/// The high bit of each byte of `word` that is zero, and perhaps of bytes
/// after one that is.
constexpr std::uint64_t zeroBytes(std::uint64_t word) {
    return (word - kOnes) & ~word & kHighBits;
}

bool isSpecial(unsigned char byte, bool slashes) {
    return byte >= 0x80 || byte < 0x20 || byte == '"' || byte == '\\' || (slashes && byte == '/');
}

/// How many leading bytes of `text` are ASCII that needs no escaping, looked
/// at eight at a time.
std::size_t plainPrefix(std::string_view text, bool slashes) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        std::uint64_t special = (word & kHighBits) | ((word - kOnes * 0x20) & ~word & kHighBits) |
                                zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\'));
        if (slashes) {
            special |= zeroBytes(word ^ (kOnes * '/'));
        }
        if (special != 0) {
            break;
        }
    }
    while (i < text.size() && !isSpecial(static_cast<unsigned char>(text[i]), slashes)) {
        ++i;
    }
    return i;
}

}  // namespace

namespace {

/// The room made at a time within the reserved buffer: making room fills it
/// with zeros, which costs least while the bytes written next are in cache.
constexpr std::size_t kRoomStep = 64 * 1024;

}  // namespace

JsonTextWriter::JsonTextWriter(const JsonWriteOptions& options, std::size_t reserve,
                               std::string buffer)
    : options_(options), out_(std::move(buffer)) {
    reserve = std::max<std::size_t>(reserve, 256);
    if (out_.capacity() < reserve) {
        // Reserving would copy the old bytes along.
        out_ = std::string();
        out_.reserve(reserve);
    }
    // The old bytes are room already; only room past them is cleared.
    if (out_.size() < kRoomStep) {
        out_.resize(std::min(out_.capacity(), kRoomStep));
    }
    frames_.resize(8);
}

void JsonTextWriter::grow(std::size_t n) {
    // A step within the capacity; past it, the string doubles the capacity.
    out_.resize(std::max(std::min(out_.size() + kRoomStep, out_.capacity()), size_ + n));
}

std::string JsonTextWriter::take() && {
    frames_.clear();
    depth_ = 0;
    afterKey_ = false;
    out_.resize(size_);
    size_ = 0;
    return std::exchange(out_, std::string());
}

void JsonTextWriter::newline(std::size_t depth) {
    if (!options_.pretty) {
        return;
    }
    if (depth <= kMostIndent) {
        char* const start = room(kIndents.size());
        size_ += static_cast<std::size_t>(separator(start, false, depth) - start);
    } else {
        put('\n');
        std::memset(room(depth * 2), ' ', depth * 2);
        size_ += depth * 2;
    }
}

void JsonTextWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ == 0) {
        return;
    }
    Frame& frame = frames_[depth_ - 1];
    const bool comma = !frame.empty;
    frame.empty = false;
    if (depth_ <= kMostIndent) {
        char* const start = room(2 + kIndents.size());
        size_ += static_cast<std::size_t>(separator(start, comma, depth_) - start);
        return;
    }
    if (comma) {
        put(',');
    }
    newline(depth_);
}

void JsonTextWriter::beginObject() {
    beforeValue();
    put('{');
    if (depth_ == frames_.size()) {
        frames_.resize(frames_.size() * 2);
    }
    Frame& frame = frames_[depth_++];
    frame.isObject = true;
    frame.empty = true;
#ifndef NDEBUG
    frame.lastKey.clear();
#endif
}

void JsonTextWriter::checkOrder([[maybe_unused]] Frame& frame,
                                [[maybe_unused]] std::string_view key) const {
#ifndef NDEBUG
    if (options_.sortedKeys) {
        if (!frame.empty && !(frame.lastKey < key)) {
            throw std::logic_error("JSON keys out of order: \"" + frame.lastKey + "\" before \"" +
                                   std::string(key) + "\"");
        }
        frame.lastKey.assign(key);
    }
#endif
}

void JsonTextWriter::beginKey(std::string_view key) {
    Frame& frame = frames_[depth_ - 1];
    checkOrder(frame, key);
    const bool comma = !frame.empty;
    frame.empty = false;
    if (comma) {
        put(',');
    }
    newline(depth_);
}

void JsonTextWriter::key(std::string_view key) {
    beginKey(key);
    stringText(key);
    put(options_.pretty ? " : "sv : ":"sv);
    afterKey_ = true;
}

void JsonTextWriter::endObject() {
    const Frame& frame = frames_[--depth_];
    if (frame.empty) {
        put(options_.pretty ? " }"sv : "}"sv);
        return;
    }
    newline(depth_);
    put('}');
}

void JsonTextWriter::beginArray() {
    beforeValue();
    put('[');
    if (depth_ == frames_.size()) {
        frames_.resize(frames_.size() * 2);
    }
    Frame& frame = frames_[depth_++];
    frame.isObject = false;
    frame.empty = true;
}

void JsonTextWriter::endArray() {
    const Frame& frame = frames_[--depth_];
    if (frame.empty) {
        put(options_.pretty ? " ]"sv : "]"sv);
        return;
    }
    newline(depth_);
    put(']');
}

void JsonTextWriter::string(std::string_view text) {
    beforeValue();
    stringText(text);
}

void JsonTextWriter::stringText(std::string_view text) {
    const std::size_t plain = plainPrefix(text, options_.escapeSlashes);
    if (plain == text.size()) {
        quoted(text);
    } else if (Unicode::isValidUTF8(text.substr(plain))) {
        escaped(text);
    } else {
        // Invalid UTF-8 would make the whole document unreadable.
        escaped(Unicode::encodeUTF8(Unicode::decodeUTF8(text)));
    }
}

void JsonTextWriter::plainString(std::string_view text) {
    beforeValue();
    quoted(text);
}

void JsonTextWriter::quoted(std::string_view text) {
    const std::size_t n = text.size();
    char* const at = room(n + 2);
    *at = '"';
    char* const to = at + 1;
    const char* const from = text.data();
    // Most strings here are short: two overlapping copies of fixed size each
    // are a few moves, where a call to copy any size starts slowly.
    if (n >= 16 && n <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 32) {
        std::memcpy(to, from, n);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            to[i] = from[i];
        }
    }
    to[n] = '"';
    size_ += n + 2;
}

void JsonTextWriter::escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    put('"');
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool plain =
            byte >= 0x20 && byte != '"' && byte != '\\' && !(byte == '/' && options_.escapeSlashes);
        if (plain) {
            continue;
        }
        put(text.substr(run, i - run));
        run = i + 1;
        switch (byte) {
            case '"':
                put("\\\"");
                break;
            case '\\':
                put("\\\\");
                break;
            case '/':
                put("\\/");
                break;
            case '\b':
                put("\\b");
                break;
            case '\f':
                put("\\f");
                break;
            case '\n':
                put("\\n");
                break;
            case '\r':
                put("\\r");
                break;
            case '\t':
                put("\\t");
                break;
            default:
                put("\\u00");
                put(kHex[byte >> 4]);
                put(kHex[byte & 0xF]);
        }
    }
    put(text.substr(run));
    put('"');
}

void JsonTextWriter::number(double value) {
    if (!std::isfinite(value)) {
        throw EncodingError(
            {}, "Unable to encode the non-finite number " + describeDouble(value) + " in JSON.");
    }
    beforeValue();
    char* at = room(32);
    size_ += static_cast<std::size_t>(Coding::writeNumberText(at, value) - at);
}

void JsonTextWriter::integer(std::int64_t value) {
    beforeValue();
    char* at = room(24);
    size_ += static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at);
}

void JsonTextWriter::unsignedInteger(std::uint64_t value) {
    beforeValue();
    char* at = room(24);
    size_ += static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at);
}

void JsonTextWriter::boolean(bool value) {
    beforeValue();
    put(value ? "true"sv : "false"sv);
}

void JsonTextWriter::null() {
    beforeValue();
    put("null");
}

}  // namespace norvane::CoreTypes
