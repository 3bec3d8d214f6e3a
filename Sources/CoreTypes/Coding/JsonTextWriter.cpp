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

JsonTextWriter::JsonTextWriter(const JsonWriteOptions& options, std::size_t reserve)
    : options_(options) {
    out_.resize(std::max<std::size_t>(reserve, 256));
    frames_.resize(8);
}

void JsonTextWriter::grow(std::size_t n) {
    out_.resize(std::max(out_.size() * 2, size_ + n));
}

std::string JsonTextWriter::take() && {
    frames_.clear();
    depth_ = 0;
    afterKey_ = false;
    out_.resize(size_);
    size_ = 0;
    return std::exchange(out_, std::string());
}

namespace {

constexpr std::size_t kMostIndent = 64;
constexpr std::string_view kIndents =
    "\n                                                                "
    "                                                                ";

}  // namespace

char* JsonTextWriter::separator(char* at, bool comma, std::size_t depth) const {
    if (comma) {
        *at++ = ',';
    }
    if (options_.pretty) {
        const std::size_t n = 1 + depth * 2;
        // A copy of fixed size is a few moves; one of any size starts slowly.
        // The caller leaves room for the whole of kIndents.
        if (n <= 32) {
            std::memcpy(at, kIndents.data(), 32);
        } else {
            std::memcpy(at, kIndents.data(), n);
        }
        at += n;
    }
    return at;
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

void JsonTextWriter::plainKey(std::string_view key) {
    if (depth_ > kMostIndent) {
        beginKey(key);
        put('"');
        put(key);
        put(options_.pretty ? "\" : "sv : "\":"sv);
        afterKey_ = true;
        return;
    }
    checkOrder(frames_[depth_ - 1], key);
    // The whole key in one go: separator, quotes and the colon.
    Frame& frame = frames_[depth_ - 1];
    const bool comma = !frame.empty;
    frame.empty = false;
    char* at = separator(room(key.size() + 8 + kIndents.size()), comma, depth_);
    *at++ = '"';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    const std::string_view colon = options_.pretty ? "\" : "sv : "\":"sv;
    std::memcpy(at, colon.data(), colon.size());
    at += colon.size();
    size_ = static_cast<std::size_t>(at - out_.data());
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
        put('"');
        put(text);
        put('"');
    } else if (Unicode::isValidUTF8(text.substr(plain))) {
        escaped(text);
    } else {
        // Invalid UTF-8 would make the whole document unreadable.
        escaped(Unicode::encodeUTF8(Unicode::decodeUTF8(text)));
    }
}

void JsonTextWriter::plainString(std::string_view text) {
    beforeValue();
    put('"');
    put(text);
    put('"');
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
