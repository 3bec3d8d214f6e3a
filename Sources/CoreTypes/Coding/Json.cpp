/*
 * Turns JSON text into Json values and back, and words the errors of both directions. Reading
 * scans the raw text for nesting depth first and only then runs the library parser; both refusals
 * end in the same dataCorrupted error with an empty path. Writing walks the value recursively and
 * passes each piece to a JsonTextWriter, while a stack of steps records the position. That stack
 * becomes a coding path only when something is refused, so a successful write builds no path
 * strings.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Coding/JsonTextWriter.hpp"
#include "CoreTypes/Text/CLocale.hpp"
#include "CoreTypes/Text/NumberText.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

namespace {

std::string_view kindName(DecodingError::Kind kind) {
    switch (kind) {
        case DecodingError::Kind::keyNotFound:
            return "keyNotFound";
        case DecodingError::Kind::typeMismatch:
            return "typeMismatch";
        case DecodingError::Kind::valueNotFound:
            return "valueNotFound";
        case DecodingError::Kind::dataCorrupted:
            return "dataCorrupted";
    }
    // Reached only for a value outside the four enumerators; the switch has no default.
    return "dataCorrupted";
}

/// "groups[0].name": keys joined by dots, "Index N" entries as subscripts.
std::string pathText(const CodingPath& path) {
    constexpr std::string_view kIndex = "Index ";
    std::string out;
    for (const auto& component : path) {
        // A subscript needs at least one digit after the prefix and nothing but digits, so "Index
        // " and "Index x" stay plain keys. The path {"groups", "Index 0", "name"} gives "groups",
        // then "[0]", then ".name".
        const bool isIndex =
            component.size() > kIndex.size() && component.starts_with(kIndex) &&
            component.find_first_not_of("0123456789", kIndex.size()) == std::string::npos;
        if (isIndex) {
            out += '[';
            out.append(component, kIndex.size());
            out += ']';
        } else {
            // The dot separates a key from what precedes it, so a leading key gets none, and a key
            // after a leading index reads "[0].name".
            if (!out.empty()) {
                out += '.';
            }
            out += component;
        }
    }
    return out;
}

std::string describeWithPath(std::string_view kind, const CodingPath& path,
                             const std::string& debug) {
    std::string out(kind);
    // An error about the whole document has no path and reads "dataCorrupted: ..." without the "
    // at " part.
    if (!path.empty()) {
        out += " at ";
        out += pathText(path);
    }
    out += ": ";
    out += debug;
    return out;
}

// Shared by both refusals in parseJson, so a document that nests too deep reports the same text as
// a malformed one.
constexpr std::string_view kNotJson = "The given data was not valid JSON.";

/// Whether arrays and objects nest deeper than the limit, found without
/// parsing so that the parser never sees such a document.
bool nestsTooDeep(std::string_view text) {
    // Counts the brackets open at each point, ignoring those inside strings. With the limit at
    // 512, the 512th open bracket passes and the 513th returns true at once.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string. A backslash at
                // the very end moves the index past the text, which just ends the loop.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            // An unmatched closer takes the count below zero. That is left alone here, because
            // such text is malformed and the parser refuses it.
            --depth;
        }
    }
    return false;
}

/// Walks a document and spells it through JsonTextWriter. Where it is in
/// the document is kept as pointers and indexes and turned into a coding path
/// only for an error.
class Writer {
public:
    explicit Writer(const JsonWriteOptions& options)
        : text_(options), sortedKeys_(options.sortedKeys) {}

    // Moves the text out, so it can be called only on a writer that is being given up.
    std::string take() && { return std::move(text_).take(); }

    // Calls itself through writeArray and writeObject, one level for each level of nesting.
    void write(const Json& value) {
        using Type = Json::value_t;
        switch (value.type()) {
            case Type::null:
                text_.null();
                return;
            case Type::boolean:
                text_.boolean(value.get<bool>());
                return;
            case Type::number_integer:
                text_.integer(value.get<std::int64_t>());
                return;
            case Type::number_unsigned:
                text_.unsignedInteger(value.get<std::uint64_t>());
                return;
            case Type::number_float:
                try {
                    text_.number(value.get<double>());
                } catch (const EncodingError& e) {
                    // The text writer does not know where in the document the number sits, so its
                    // error is rebuilt with the current path and only the description is kept.
                    throw EncodingError(path(), e.debugDescription());
                }
                return;
            case Type::string:
                text_.string(value.get_ref<const std::string&>());
                return;
            case Type::array:
                writeArray(value);
                return;
            case Type::object:
                writeObject(value);
                return;
            // These two kinds have no JSON spelling and fall through to the throw.
            case Type::binary:
            case Type::discarded:
                break;
        }
        throw EncodingError(path(), "Only JSON values can be written.");
    }

private:
    // One level of the position: an object member when `key` is set, otherwise the array element
    // at `index`. The key is borrowed from the document being written, which must stay unchanged
    // during the walk.
    struct Step {
        const std::string* key = nullptr;
        std::size_t index = 0;
    };

    CodingPath path() const {
        CodingPath out;
        out.reserve(steps_.size());
        for (const auto& step : steps_) {
            // Uses the "Index N" spelling that pathText recognises, so the steps {"size"} and
            // {index 1} print as size[1].
            out.push_back(step.key != nullptr ? *step.key : "Index " + std::to_string(step.index));
        }
        return out;
    }

    void writeArray(const Json& array) {
        text_.beginArray();
        for (std::size_t i = 0; i < array.size(); ++i) {
            // The step must be in place before the element is written, because an error inside
            // reads the stack. After a throw the pop is skipped, but the path has been built by
            // then.
            steps_.push_back({nullptr, i});
            write(array[i]);
            steps_.pop_back();
        }
        text_.endArray();
    }

    void writeObject(const Json& object) {
        // Pointers are gathered so that sorting reorders the members without copying any value.
        // For an object, items() yields references to the stored keys, so their addresses outlive
        // the loop.
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(object.size());
        for (const auto& [key, value] : object.items()) {
            members.emplace_back(&key, &value);
        }
        if (sortedKeys_) {
            // std::string compares bytes as unsigned, which is byte order.
            std::sort(members.begin(), members.end(),
                      [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        text_.beginObject();
        for (const auto& [key, value] : members) {
            text_.key(*key);
            steps_.push_back({key, 0});
            write(*value);
            steps_.pop_back();
        }
        text_.endObject();
    }

    JsonTextWriter text_;
    bool sortedKeys_;
    // Outermost level first; empty while the root value itself is written.
    std::vector<Step> steps_;
};

}  // namespace

DecodingError::DecodingError(Kind kind, CodingPath path, std::string debugDescription)
    : kind_(kind), path_(std::move(path)), debug_(std::move(debugDescription)) {}

std::string DecodingError::description() const {
    return describeWithPath(kindName(kind_), path_, debug_);
}

EncodingError::EncodingError(CodingPath path, std::string debugDescription)
    : path_(std::move(path)), debug_(std::move(debugDescription)) {}

std::string EncodingError::description() const {
    return describeWithPath("invalidValue", path_, debug_);
}

// Lets code that encodes from the inside out build the path as the error passes up: {"Index 1"}
// with "origin" in front becomes {"origin", "Index 1"}. The original error is left unchanged.
EncodingError EncodingError::prepending(std::string_view component) const {
    CodingPath path;
    path.reserve(path_.size() + 1);
    path.emplace_back(component);
    path.insert(path.end(), path_.begin(), path_.end());
    return EncodingError(std::move(path), debug_);
}

std::string writeJson(const Json& value, const JsonWriteOptions& options) {
    Writer writer(options);
    writer.write(value);
    // Reached only when the whole value was written, so a refused value never yields partial text.
    return std::move(writer).take();
}

Json parseJson(std::string_view text) {
    if (nestsTooDeep(text)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, std::string(kNotJson));
    }
    Json value;
    try {
        // The library reads numbers with strtod, putting the locale's decimal
        // separator where the point was: a separator of two bytes would
        // read 59.94 as 59.
        const CLocaleScope cNumbers;
        // Strict: the whole text must be one value, comments are not allowed.
        value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    } catch (const nlohmann::json::exception&) {
        // With exceptions turned off a syntax error already comes back as a discarded value. A
        // library exception that is thrown all the same is brought to that state, so one check
        // below covers both.
        value = Json(Json::value_t::discarded);
    }
    if (value.is_discarded()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, std::string(kNotJson));
    }
    return value;
}

}  // namespace norvane::CoreTypes
