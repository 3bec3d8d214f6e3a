#pragma once

// Writes JSON text token by token straight into one buffer, without building
// a document first: for large documents written often. writeJson spells every
// token through this writer, so both give the same bytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"

namespace norvane::CoreTypes {

class JsonTextWriter {
public:
    /// Writes into `buffer`'s storage when it has room for `reserve` bytes:
    /// its bytes are written over without being cleared first.
    explicit JsonTextWriter(const JsonWriteOptions& options, std::size_t reserve = 0,
                            std::string buffer = {});

    /// With `sortedKeys`, the caller writes each object's keys in byte order,
    /// as the writer cannot reorder what it has written; builds with
    /// assertions check it and throw std::logic_error.
    void beginObject();
    void key(std::string_view key);
    /// A key of ASCII that needs no escaping, such as a name in the code:
    /// written as it is. The caller vouches for it. Inline, so that a key
    /// known when compiling is copied without a call.
    [[gnu::always_inline]] void plainKey(std::string_view key) {
        if (depth_ > kMostIndent) {
            this->key(key);  // as deep as that, speed does not matter
            return;
        }
        Frame& frame = frames_[depth_ - 1];
        checkOrder(frame, key);
        const bool comma = !frame.empty;
        frame.empty = false;
        // The whole key in one go: separator, quotes and the colon.
        char* at = separator(room(key.size() + 8 + kIndents.size()), comma, depth_);
        *at++ = '"';
        std::memcpy(at, key.data(), key.size());
        at += key.size();
        if (options_.pretty) {
            std::memcpy(at, "\" : ", 4);
            at += 4;
        } else {
            std::memcpy(at, "\":", 2);
            at += 2;
        }
        size_ = static_cast<std::size_t>(at - out_.data());
        afterKey_ = true;
    }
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

    static constexpr std::size_t kMostIndent = 64;
    /// A new line and the indent of kMostIndent levels.
    static constexpr std::string_view kIndents =
        "\n                                                                "
        "                                                                ";

    void beforeValue();
    void newline(std::size_t depth);
    /// Writes an optional comma and, when pretty, the new line and indent for
    /// `depth` (at most kMostIndent levels) at `at`; returns the end.
    [[gnu::always_inline]] char* separator(char* at, bool comma, std::size_t depth) const {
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
    /// At least `n` bytes of room after what is written.
    char* room(std::size_t n) {
        if (out_.size() - size_ < n) {
            grow(n);
        }
        return out_.data() + size_;
    }
    void grow(std::size_t n);
    void put(std::string_view text) {
        std::memcpy(room(text.size()), text.data(), text.size());
        size_ += text.size();
    }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    /// With assertions, refuses a key out of byte order where keys are sorted.
    void checkOrder(Frame& frame, std::string_view key) const;
    void beginKey(std::string_view key);
    void stringText(std::string_view text);
    /// `text` in quotes, as it is.
    void quoted(std::string_view text);
    void escaped(std::string_view text);

    const JsonWriteOptions options_;
    /// What is written is its first size_ bytes; the rest is room.
    std::string out_;
    std::size_t size_ = 0;
    /// Open containers; entries past `depth_` are kept for reuse.
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    bool afterKey_ = false;
};

namespace Coding {

/// Appends numberText(v) to `out` without a temporary string.
void appendNumberText(std::string& out, double v);
/// Writes numberText(v) at `out`, which has room for 32 bytes; returns the end.
char* writeNumberText(char* out, double v);

}  // namespace Coding

}  // namespace norvane::CoreTypes
