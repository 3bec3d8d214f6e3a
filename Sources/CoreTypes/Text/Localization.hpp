#pragma once

// Texts shown to people are looked up by their English wording. English is
// built in: with no table installed, or for a key a table lacks, the key
// itself is the text.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace norvane::CoreTypes {

/// English text → text in another language.
using LocalizationTable = std::map<std::string, std::string, std::less<>>;

/// The text to show for `english`. Thread-safe.
std::string localized(std::string_view english);

/// Makes `table` the one every later lookup uses; nullptr goes back to English.
void installLocalizationTable(std::shared_ptr<const LocalizationTable> table);

/// Installs a table for one scope and puts the previous one back after it.
class ScopedLocalizationTable {
public:
    explicit ScopedLocalizationTable(LocalizationTable table);
    ~ScopedLocalizationTable();
    ScopedLocalizationTable(const ScopedLocalizationTable&) = delete;
    ScopedLocalizationTable& operator=(const ScopedLocalizationTable&) = delete;

private:
    std::shared_ptr<const LocalizationTable> previous_;
};

}  // namespace norvane::CoreTypes
