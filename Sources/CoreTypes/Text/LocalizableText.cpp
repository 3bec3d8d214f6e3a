/*
 * Builds display text from a key and its arguments at the moment it is asked for. The table
 * function supplies a format, which is scanned once: ordinary bytes are copied, and a '%' that
 * does not begin "%%" goes to a parser that reports the placeholder's length, kind and optional
 * position. A null table marks verbatim text, which skips both lookup and substitution, so a '%'
 * in data survives.
 */
#include "CoreTypes/Text/LocalizableText.hpp"

#include <cstddef>
#include <optional>

#include "CoreTypes/Text/Localization.hpp"

namespace norvane::CoreTypes {

namespace {

struct Placeholder {
    std::size_t length = 0;               // bytes from the '%'
    std::optional<std::size_t> position;  // zero-based, for "%1$@"
    bool isInteger = false;
};

/// The placeholder that starts at `text[at]` (a '%'), if one does.
std::optional<Placeholder> placeholderAt(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    Placeholder p;
    std::size_t digitsEnd = i;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') {
        ++digitsEnd;
    }
    // A position has at most three digits, which no text comes near.
    if (digitsEnd > i && digitsEnd - i <= 3 && digitsEnd < text.size() && text[digitsEnd] == '$') {
        std::size_t number = 0;
        for (std::size_t d = i; d < digitsEnd; ++d) {
            number = number * 10 + static_cast<std::size_t>(text[d] - '0');
        }
        // Written positions count from 1, so "%0$@" is no placeholder; letting it through would
        // wrap the subtraction below.
        if (number == 0) {
            return std::nullopt;
        }
        // For "%2$lld" at offset 0, the number 2 becomes position 1, i moves to 3, just past the
        // '$', and the length comes out as 6.
        p.position = number - 1;
        i = digitsEnd + 1;
    }
    const auto rest = text.substr(i);
    if (rest.starts_with("@")) {
        p.length = i + 1 - at;
    } else if (rest.starts_with("lld")) {
        p.isInteger = true;
        p.length = i + 3 - at;
    } else {
        return std::nullopt;
    }
    return p;
}

std::string argumentText(const LocalizableText::Argument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument)) {
        return *text;
    }
    return std::to_string(std::get<std::int64_t>(argument));
}

}  // namespace

LocalizableText::LocalizableText(std::string key, std::vector<Argument> arguments)
    : LocalizableText(std::move(key), &localized, std::move(arguments)) {}

LocalizableText::LocalizableText(std::string key, TextTable table, std::vector<Argument> arguments)
    : key_(std::move(key)), arguments_(std::move(arguments)), table_(table) {}

LocalizableText LocalizableText::verbatim(std::string text) {
    LocalizableText value(std::move(text));
    // The constructor above has set the app's table; clearing it is what makes the text verbatim.
    value.table_ = nullptr;
    return value;
}

std::string LocalizableText::resolved() const {
    if (table_ == nullptr) {
        return key_;
    }
    const std::string format = table_(key_);
    if (format.find('%') == std::string::npos) {
        return format;
    }
    std::string out;
    out.reserve(format.size());
    std::size_t nextArgument = 0;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        const auto placeholder = placeholderAt(format, i);
        if (!placeholder) {
            // A stray '%', as in "50% off", is copied as an ordinary byte.
            out += format[i++];
            continue;
        }
        // Numbered placeholders leave the running count alone: "%2$@ %@" with A and B gives "B A".
        const std::size_t index = placeholder->position.value_or(nextArgument);
        const bool fits =
            index < arguments_.size() &&
            std::holds_alternative<std::int64_t>(arguments_[index]) == placeholder->isInteger;
        if (fits) {
            // The scan covers the format, not the output, so a '%' inside an argument is not
            // expanded again.
            out += argumentText(arguments_[index]);
        } else {
            out.append(format, i, placeholder->length);
        }
        // An unnumbered placeholder uses up its turn even when its argument did not fit, so one
        // mismatch does not shift those after it.
        if (!placeholder->position) {
            ++nextArgument;
        }
        i += placeholder->length;
    }
    return out;
}

}  // namespace norvane::CoreTypes
