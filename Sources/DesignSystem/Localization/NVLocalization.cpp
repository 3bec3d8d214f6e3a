/*
 * Translates the design system's English texts at the moment they are resolved. A text made by
 * resource carries its English wording and a pointer to lookup, which finds the bundle folder,
 * takes the language from the environment and asks a single NVStringBundle for the translation.
 * The folder and the tables are kept for the life of the process, while the language is read
 * afresh on each lookup.
 */
#include "DesignSystem/Localization/NVLocalization.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/RegularFile.hpp"
#include "CoreTypes/Support/ResourceBundle.hpp"

namespace norvane::DesignSystem {

namespace {

// A string table of 21 short texts is a few kilobytes; anything far larger
// is not one of ours.
constexpr std::size_t kTableSizeCap = 1 << 20;

/// The table file's text; nothing when it is missing or unusable (a FIFO in
/// its place cannot hang the first draw).
std::optional<std::string> readTableFile(const std::filesystem::path& path) {
    try {
        return CoreTypes::readRegularFile(path, kTableSizeCap);
    } catch (const CoreTypes::RegularFileError& error) {
        // A missing file is ordinary, since "de_DE" is tried before "de"; only other failures are
        // logged.
        if (error.kind() != CoreTypes::RegularFileError::Kind::missing) {
            const std::string reason = error.description();
            CoreTypes::Log::ui().error("String table unreadable: %{public}s", reason.c_str());
        }
        return std::nullopt;
    }
}

CoreTypes::LocalizationTable parseTable(const std::filesystem::path& path,
                                        const std::string& text) {
    CoreTypes::LocalizationTable table;
    CoreTypes::Json json;
    try {
        // On failure json keeps its default null value, which the object test below turns away.
        json = CoreTypes::parseJson(text);
    } catch (const CoreTypes::DecodingError&) {
        // Not JSON: said below as a table that is no object.
    }
    if (!json.is_object()) {
        const std::string file = path.string();
        CoreTypes::Log::ui().error("String table %{public}s is not a JSON object; it is ignored.",
                                   file.c_str());
        return table;
    }
    for (const auto& [key, value] : json.items()) {
        // A value of another type is skipped on its own: {"Add": "Neu", "Done": 3} yields one
        // entry.
        if (value.is_string()) {
            table.emplace(key, value.get<std::string>());
        }
    }
    return table;
}

}  // namespace

NVStringBundle::NVStringBundle(std::filesystem::path location) : location_(std::move(location)) {}

std::shared_ptr<const CoreTypes::LocalizationTable> NVStringBundle::table(
    const std::string& language) const {
    {
        // The lock covers only the search; the returned pointer shares ownership of a const table,
        // so callers read it unlocked.
        std::lock_guard lock(mutex_);
        if (const auto it = tables_.find(language); it != tables_.end()) {
            return it->second;
        }
    }
    // Read outside the lock; two first readers at once read the same file and
    // keep the first result.
    std::shared_ptr<const CoreTypes::LocalizationTable> loaded;
    const auto path = location_ / (language + ".json");
    if (const auto text = readTableFile(path)) {
        loaded = std::make_shared<const CoreTypes::LocalizationTable>(parseTable(path, *text));
    }
    std::lock_guard lock(mutex_);
    // A null pointer is stored too, so a missing or unreadable file is not tried again on later
    // lookups. emplace leaves an entry already there alone, so two racing readers return the same
    // table.
    return tables_.emplace(language, std::move(loaded)).first->second;
}

std::optional<std::string> NVStringBundle::text(std::string_view english,
                                                std::string_view language) const {
    std::vector<std::string> languages{std::string(language)};
    // Cuts at the first underscore: "pt_BR" gives "pt_BR", then "pt". The second table also fills
    // in a text the first one lacks.
    if (const auto underscore = language.find('_'); underscore != std::string_view::npos) {
        languages.emplace_back(language.substr(0, underscore));
    }
    for (const auto& candidate : languages) {
        // Only names of letters, digits and '_' can name a table: a language
        // from the environment never walks out of the bundle folder.
        if (candidate.empty() ||
            candidate.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789_") != std::string::npos) {
            continue;
        }
        if (const auto table = this->table(candidate)) {
            if (const auto it = table->find(english); it != table->end()) {
                return it->second;
            }
        }
    }
    return std::nullopt;
}

std::string NVLocalization::bundleName() {
    return std::string(CoreTypes::AppIdentity::name) + "_DesignSystem.bundle";
}

std::vector<std::optional<std::filesystem::path>> NVLocalization::candidateFolders() {
    namespace RB = CoreTypes::ResourceBundle;
    const auto program = RB::executableFolder();
    const auto code = RB::codeFolder();
    // Only computes a path: /opt/app/bin gives /opt/app/Resources. An unknown folder stays empty,
    // so the list keeps its four places.
    const auto resources = [](const std::optional<std::filesystem::path>& folder) {
        return folder ? std::optional(folder->parent_path() / "Resources") : std::nullopt;
    };
    return {
        resources(program),
        resources(code),
        program,
        code ? std::optional(code->parent_path()) : std::nullopt,
    };
}

const std::optional<std::filesystem::path>& NVLocalization::bundleLocation() {
    // A function-local static is initialised once even when several threads arrive together, and
    // callers may keep the reference.
    static const std::optional<std::filesystem::path> location =
        CoreTypes::ResourceBundle::firstExisting(candidateFolders(), bundleName(),
                                                 CoreTypes::ResourceBundle::Match::anything);
    return location;
}

std::string NVLocalization::currentLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] == '\0') {
            continue;
        }
        std::string_view locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));
        // The first variable set decides, so LC_ALL=C gives "en" even with LANG=de_DE.UTF-8.
        // "C.UTF-8" has already been cut to "C" here.
        if (locale.empty() || locale == "C" || locale == "POSIX") {
            return "en";
        }
        return std::string(locale);
    }
    return "en";
}

CoreTypes::LocalizableText NVLocalization::resource(NVStringKey key) {
    return CoreTypes::LocalizableText(std::string(CoreTypes::rawValue(key)), &lookup);
}

std::string NVLocalization::lookup(std::string_view english) {
    const auto& location = bundleLocation();
    if (!location) {
        return CoreTypes::localized(english);
    }
    // Built on the first lookup that has a bundle and shared by later ones, so tables are read
    // once per language and not per text.
    static const NVStringBundle bundle(*location);
    // "en" gets no special case: with no en.json the key itself, already English, is returned.
    return bundle.text(english, currentLanguage()).value_or(std::string(english));
}

}  // namespace norvane::DesignSystem
