#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "CoreTypes/Coding/JsonCoding.hpp"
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
    return "dataCorrupted";
}

/// "groups[0].name": keys joined by dots, "Index N" entries as subscripts.
std::string pathText(const CodingPath& path) {
    constexpr std::string_view kIndex = "Index ";
    std::string out;
    for (const auto& component : path) {
        const bool isIndex =
            component.size() > kIndex.size() && component.starts_with(kIndex) &&
            component.find_first_not_of("0123456789", kIndex.size()) == std::string::npos;
        if (isIndex) {
            out += '[';
            out.append(component, kIndex.size());
            out += ']';
        } else {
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
    if (!path.empty()) {
        out += " at ";
        out += pathText(path);
    }
    out += ": ";
    out += debug;
    return out;
}

constexpr std::string_view kNotJson = "The given data was not valid JSON.";

/// Whether arrays and objects nest deeper than the limit, found without
/// parsing so that the parser never sees such a document.
bool nestsTooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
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
            --depth;
        }
    }
    return false;
}

class Writer {
public:
    explicit Writer(const JsonWriteOptions& options) : options_(options) {}

    std::string take() && { return std::move(out_); }

    void write(const Json& value, std::size_t indent) {
        using Type = Json::value_t;
        switch (value.type()) {
            case Type::null:
                out_ += "null";
                return;
            case Type::boolean:
                out_ += value.get<bool>() ? "true" : "false";
                return;
            case Type::number_integer:
                appendInteger(value.get<std::int64_t>());
                return;
            case Type::number_unsigned:
                appendInteger(value.get<std::uint64_t>());
                return;
            case Type::number_float:
                appendDouble(value.get<double>());
                return;
            case Type::string:
                appendString(value.get_ref<const std::string&>());
                return;
            case Type::array:
                writeArray(value, indent);
                return;
            case Type::object:
                writeObject(value, indent);
                return;
            case Type::binary:
            case Type::discarded:
                break;
        }
        throw EncodingError(path_, "Only JSON values can be written.");
    }

private:
    void writeArray(const Json& array, std::size_t indent) {
        if (array.empty()) {
            out_ += options_.pretty ? "[ ]" : "[]";
            return;
        }
        out_ += '[';
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i > 0) {
                out_ += ',';
            }
            newline(indent + 1);
            path_.push_back("Index " + std::to_string(i));
            write(array[i], indent + 1);
            path_.pop_back();
        }
        newline(indent);
        out_ += ']';
    }

    void writeObject(const Json& object, std::size_t indent) {
        if (object.empty()) {
            out_ += options_.pretty ? "{ }" : "{}";
            return;
        }
        std::vector<std::pair<const std::string*, const Json*>> members;
        members.reserve(object.size());
        for (const auto& [key, value] : object.items()) {
            members.emplace_back(&key, &value);
        }
        if (options_.sortedKeys) {
            // std::string compares bytes as unsigned, which is byte order.
            std::sort(members.begin(), members.end(),
                      [](const auto& a, const auto& b) { return *a.first < *b.first; });
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, value] : members) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(indent + 1);
            appendString(*key);
            out_ += options_.pretty ? " : " : ":";
            path_.push_back(*key);
            write(*value, indent + 1);
            path_.pop_back();
        }
        newline(indent);
        out_ += '}';
    }

    void newline(std::size_t indent) {
        if (options_.pretty) {
            out_ += '\n';
            out_.append(indent * 2, ' ');
        }
    }

    template <class Int>
    void appendInteger(Int value) {
        std::array<char, 24> buf{};
        const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
        out_.append(buf.data(), res.ptr);
    }

    void appendDouble(double value) {
        if (!std::isfinite(value)) {
            throw EncodingError(path_, "Unable to encode the non-finite number " +
                                           describeDouble(value) + " in JSON.");
        }
        out_ += Coding::numberText(value);
    }

    void appendString(const std::string& text) {
        // Invalid UTF-8 would make the whole document unreadable; such bytes
        // are written as U+FFFD instead.
        if (Unicode::isValidUTF8(text)) {
            appendEscaped(text);
        } else {
            appendEscaped(Unicode::encodeUTF8(Unicode::decodeUTF8(text)));
        }
    }

    void appendEscaped(std::string_view text) {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += '"';
        for (const char c : text) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '/':
                    out_ += options_.escapeSlashes ? "\\/" : "/";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default: {
                    const auto byte = static_cast<unsigned char>(c);
                    if (byte < 0x20) {
                        out_ += "\\u00";
                        out_ += kHex[byte >> 4];
                        out_ += kHex[byte & 0xF];
                    } else {
                        out_ += c;
                    }
                }
            }
        }
        out_ += '"';
    }

    const JsonWriteOptions& options_;
    std::string out_;
    CodingPath path_;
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

EncodingError EncodingError::prepending(std::string_view component) const {
    CodingPath path;
    path.reserve(path_.size() + 1);
    path.emplace_back(component);
    path.insert(path.end(), path_.begin(), path_.end());
    return EncodingError(std::move(path), debug_);
}

std::string writeJson(const Json& value, const JsonWriteOptions& options) {
    Writer writer(options);
    writer.write(value, 0);
    return std::move(writer).take();
}

Json parseJson(std::string_view text) {
    if (nestsTooDeep(text)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, std::string(kNotJson));
    }
    Json value;
    try {
        // Strict: the whole text must be one value, comments are not allowed.
        value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    } catch (const nlohmann::json::exception&) {
        value = Json(Json::value_t::discarded);
    }
    if (value.is_discarded()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, std::string(kNotJson));
    }
    return value;
}

}  // namespace norvane::CoreTypes
