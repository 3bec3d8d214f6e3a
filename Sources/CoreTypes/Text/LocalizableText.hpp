#pragma once

// A text shown to people, kept as the recipe for it rather than the result:
// its key (the English text), the values for its placeholders and the table
// that translates it. It is resolved each time it is drawn, so it follows the
// language in force at that moment.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace norvane::CoreTypes {

/// A string table: the text to show for an English key. Tables are plain
/// functions so that a text can name its table by value.
using TextTable = std::string (*)(std::string_view english);

class LocalizableText {
public:
    /// A value for a `%@` (text) or `%lld` (integer) placeholder.
    using Argument = std::variant<std::string, std::int64_t>;

    /// A key looked up in the app's table (`localized`).
    LocalizableText(std::string key, std::vector<Argument> arguments = {});
    /// A key looked up in `table`.
    LocalizableText(std::string key, TextTable table, std::vector<Argument> arguments = {});

    /// Text that comes from data (a name, a size) and is shown unchanged.
    static LocalizableText verbatim(std::string text);

    [[nodiscard]] const std::string& key() const { return key_; }
    [[nodiscard]] const std::vector<Argument>& arguments() const { return arguments_; }
    /// Null for verbatim text.
    [[nodiscard]] TextTable table() const { return table_; }

    /// The text in the current language with its placeholders filled: `%@`
    /// and `%lld` take the arguments in turn, `%1$@` and `%2$lld` name one by
    /// position (so a translation may reorder them), `%%` is a percent sign.
    /// A placeholder without an argument, or of the other kind, is left as
    /// it stands.
    [[nodiscard]] std::string resolved() const;

    bool operator==(const LocalizableText&) const = default;

private:
    std::string key_;
    std::vector<Argument> arguments_;
    TextTable table_ = nullptr;
};

}  // namespace norvane::CoreTypes
