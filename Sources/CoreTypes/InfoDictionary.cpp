/*
 * Loads a JSON object from disk into an immutable, shared value and answers lookups on it. Both
 * constructors are given an object, so lookups need no type check on the root.
 */
#include "CoreTypes/InfoDictionary.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

#include "CoreTypes/Support/RegularFile.hpp"

namespace norvane::CoreTypes {

InfoDictionary::InfoDictionary() : values_(std::make_shared<const Json>(Json::object())) {}

InfoDictionary::InfoDictionary(Json values)
    : values_(std::make_shared<const Json>(std::move(values))) {}

const InfoDictionary& InfoDictionary::main() {
    static const InfoDictionary dictionary = [] {
        std::error_code ec;
        // On Linux this link names the running executable, so the lookup does not depend on the
        // working directory; the error_code overload reports failure without throwing.
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec || executable.empty()) {
            return InfoDictionary();
        }
        return read(executable.parent_path() / fileName);
    }();
    return dictionary;
}

InfoDictionary InfoDictionary::read(const std::filesystem::path& file) {
    try {
        Json values = parseJson(readRegularFile(file, maximumBytes));
        // Valid JSON such as `[1]` is rejected here and falls through to the empty result.
        if (values.is_object()) {
            return InfoDictionary(std::move(values));
        }
    } catch (const norvane::Error&) {
        // Missing, not a regular file, too large or not JSON: empty.
    }
    return InfoDictionary();
}

std::optional<std::string> InfoDictionary::string(std::string_view key) const {
    const Json* found = value(key);
    if (found == nullptr || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// The pointer refers into the shared values, so it stays valid only while some InfoDictionary
// still holds them.
const Json* InfoDictionary::value(std::string_view key) const {
    const auto it = values_->find(key);
    return it == values_->end() ? nullptr : &*it;
}

bool InfoDictionary::empty() const {
    return values_->empty();
}

}  // namespace norvane::CoreTypes
