#pragma once

// The design system's texts are translated by string tables of its own
// resource bundle, Norvane_DesignSystem.bundle: one JSON object per language
// ("de.json", "pt_BR.json"), mapping each English text to its translation.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Text/LocalizableText.hpp"
#include "CoreTypes/Text/Localization.hpp"
#include "DesignSystem/Localization/NVStringKey.hpp"

namespace norvane::DesignSystem {

/// The string tables of one bundle folder, each read on first use and kept.
/// Thread-safe.
class NVStringBundle {
public:
    explicit NVStringBundle(std::filesystem::path location);

    [[nodiscard]] const std::filesystem::path& location() const { return location_; }

    /// The translation of `english` for `language` ("de_DE" tries
    /// "de_DE.json", then "de.json"); nothing when no table has it.
    [[nodiscard]] std::optional<std::string> text(std::string_view english,
                                                  std::string_view language) const;

private:
    std::shared_ptr<const CoreTypes::LocalizationTable> table(const std::string& language) const;

    std::filesystem::path location_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<const CoreTypes::LocalizationTable>> tables_;
};

struct NVLocalization {
    NVLocalization() = delete;

    /// AppIdentity::name + "_DesignSystem.bundle".
    static std::string bundleName();

    /// Where the bundle may be, in order: the program's "../Resources", the
    /// code's "../Resources", the program's folder, the code folder's parent.
    static std::vector<std::optional<std::filesystem::path>> candidateFolders();

    /// The first candidate that holds the bundle. Searched once per process:
    /// a bundle added later is not noticed.
    static const std::optional<std::filesystem::path>& bundleLocation();

    /// The language the texts are shown in: the first of LC_ALL,
    /// LC_MESSAGES and LANG that is set, without its encoding or modifier
    /// ("de_DE.UTF-8" gives "de_DE"); "en" for the C and POSIX locales.
    static std::string currentLanguage();

    /// The text for the key, resolved when drawn.
    static CoreTypes::LocalizableText resource(NVStringKey key);

    /// The design system's table: the bundle's translation for the current
    /// language, else the English text. Without a bundle, the app's own
    /// table (CoreTypes::localized) answers.
    static std::string lookup(std::string_view english);
};

}  // namespace norvane::DesignSystem
