#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreTypes/Coding/Json.hpp"

namespace norvane::CoreTypes {

/// The app's information dictionary: the version and build the build system
/// wrote into "Info.json" beside each program, plus any other keys it adds.
/// A file that is missing, unreadable or not a JSON object reads as empty, so
/// every caller copes with a program that was built or installed without it.
class InfoDictionary {
public:
    static constexpr std::string_view fileName = "Info.json";
    static constexpr std::string_view shortVersionKey = "CFBundleShortVersionString";
    static constexpr std::string_view versionKey = "CFBundleVersion";
    /// Larger files are not ours; they read as empty.
    static constexpr std::size_t maximumBytes = 1024 * 1024;

    /// Empty.
    InfoDictionary();

    /// The dictionary of the running program, "Info.json" in the folder of
    /// its executable; read on first use and kept.
    static const InfoDictionary& main();

    /// The dictionary in `file`; never fails.
    static InfoDictionary read(const std::filesystem::path& file);

    /// The value under `key` when it is a string.
    [[nodiscard]] std::optional<std::string> string(std::string_view key) const;
    /// The value under `key`, whatever its type; nullptr when absent.
    [[nodiscard]] const Json* value(std::string_view key) const;
    [[nodiscard]] bool empty() const;

private:
    explicit InfoDictionary(Json values);
    // Held behind a pointer: this header sees only the forward declaration.
    std::shared_ptr<const Json> values_;
};

}  // namespace norvane::CoreTypes
