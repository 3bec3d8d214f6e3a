#pragma once

// Writes JSON text token by token straight into one buffer, without building
// a document first: for large documents written often. writeJson spells every
// token through this writer, so both give the same bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"

namespace norvane::CoreTypes {

class JsonTextWriter {
public:
    explicit JsonTextWriter(const JsonWriteOptions& options, std::size_t reserve = 0);

    /// With `sortedKeys`, the caller writes each object's keys in byte order,
    /// as the writer cannot reorder what it has written; builds with
    /// assertions check it and throw std::logic_error.
    void beginObject();
    void key(std::string_view key);
    void endObject();
    void beginArray();
    void endArray();

    /// Bytes that are not UTF-8 are written as U+FFFD.
    void string(std::string_view text);
    /// A string whose bytes need no checking or escaping, such as UUID text:
    /// written as it is. The caller vouches for it.
    void plainString(std::string_view text);
    /// Whole values within ±2^53 without a fraction, others as the shortest
    /// text that reads back. Throws EncodingError, with an empty path, for a
    /// non-finite number.
    void number(double value);
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    void boolean(bool value);
    void null();

    /// The text written; the writer is left empty.
    std::string take() &&;

private:
    struct Frame {
        bool isObject = false;
        bool empty = true;
#ifndef NDEBUG
        std::string lastKey{};
#endif
    };

    void beforeValue();
    void newline(std::size_t depth);
    void stringText(std::string_view text);
    void escaped(std::string_view text);

    const JsonWriteOptions options_;
    std::string out_;
    /// Open containers; entries past `depth_` are kept for reuse.
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    bool afterKey_ = false;
};

namespace Coding {

/// Appends numberText(v) to `out` without a temporary string.
void appendNumberText(std::string& out, double v);

}  // namespace Coding

}  // namespace norvane::CoreTypes
