#include "CoreTypes/Coding/JsonTextWriter.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "CoreTypes/Text/NumberText.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

namespace Coding {

void appendNumberText(std::string& out, double v) {
    std::array<char, 32> buf{};
    // Whole values are written as integers while every neighbouring integer
    // is still a double, so "60" reads back as 60 and stays readable as Int.
    if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0) {
        const auto whole = static_cast<std::int64_t>(v);
        if (whole == 0 && std::signbit(v)) {
            out += "-0";
            return;
        }
        const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), whole);
        out.append(buf.data(), res.ptr);
        return;
    }
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    out.append(buf.data(), res.ptr);
}

}  // namespace Coding

JsonTextWriter::JsonTextWriter(const JsonWriteOptions& options, std::size_t reserve)
    : options_(options) {
    out_.reserve(reserve);
    frames_.resize(8);
}

std::string JsonTextWriter::take() && {
    frames_.clear();
    depth_ = 0;
    afterKey_ = false;
    return std::exchange(out_, std::string());
}

void JsonTextWriter::newline(std::size_t depth) {
    if (options_.pretty) {
        out_ += '\n';
        out_.append(depth * 2, ' ');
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
    if (!frame.empty) {
        out_ += ',';
    }
    frame.empty = false;
    newline(depth_);
}

void JsonTextWriter::beginObject() {
    beforeValue();
    out_ += '{';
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

void JsonTextWriter::key(std::string_view key) {
    Frame& frame = frames_[depth_ - 1];
#ifndef NDEBUG
    if (options_.sortedKeys) {
        if (!frame.empty && !(frame.lastKey < key)) {
            throw std::logic_error("JSON keys out of order: \"" + frame.lastKey + "\" before \"" +
                                   std::string(key) + "\"");
        }
        frame.lastKey.assign(key);
    }
#endif
    if (!frame.empty) {
        out_ += ',';
    }
    frame.empty = false;
    newline(depth_);
    stringText(key);
    out_ += options_.pretty ? " : " : ":";
    afterKey_ = true;
}

void JsonTextWriter::endObject() {
    const Frame& frame = frames_[--depth_];
    if (frame.empty) {
        out_ += options_.pretty ? " }" : "}";
        return;
    }
    newline(depth_);
    out_ += '}';
}

void JsonTextWriter::beginArray() {
    beforeValue();
    out_ += '[';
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
        out_ += options_.pretty ? " ]" : "]";
        return;
    }
    newline(depth_);
    out_ += ']';
}

void JsonTextWriter::string(std::string_view text) {
    beforeValue();
    stringText(text);
}

void JsonTextWriter::stringText(std::string_view text) {
    if (Unicode::isValidUTF8(text)) {
        escaped(text);
    } else {
        // Invalid UTF-8 would make the whole document unreadable.
        escaped(Unicode::encodeUTF8(Unicode::decodeUTF8(text)));
    }
}

void JsonTextWriter::plainString(std::string_view text) {
    beforeValue();
    out_ += '"';
    out_ += text;
    out_ += '"';
}

void JsonTextWriter::escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool plain =
            byte >= 0x20 && byte != '"' && byte != '\\' && !(byte == '/' && options_.escapeSlashes);
        if (plain) {
            continue;
        }
        out_.append(text.data() + run, i - run);
        run = i + 1;
        switch (byte) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '/':
                out_ += "\\/";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                out_ += "\\u00";
                out_ += kHex[byte >> 4];
                out_ += kHex[byte & 0xF];
        }
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
}

void JsonTextWriter::number(double value) {
    if (!std::isfinite(value)) {
        throw EncodingError(
            {}, "Unable to encode the non-finite number " + describeDouble(value) + " in JSON.");
    }
    beforeValue();
    Coding::appendNumberText(out_, value);
}

void JsonTextWriter::integer(std::int64_t value) {
    beforeValue();
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out_.append(buf.data(), res.ptr);
}

void JsonTextWriter::unsignedInteger(std::uint64_t value) {
    beforeValue();
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out_.append(buf.data(), res.ptr);
}

void JsonTextWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonTextWriter::null() {
    beforeValue();
    out_ += "null";
}

}  // namespace norvane::CoreTypes
