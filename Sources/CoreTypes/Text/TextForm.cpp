/*
 * Builds a quoted, escaped copy of a text in one pass over its bytes. UTF-8 is not decoded: the
 * bytes of a multi-byte character are all 0x80 or above, so they reach the default branch and are
 * copied.
 */
#include "CoreTypes/Text/TextForm.hpp"

namespace norvane::CoreTypes {

std::string quotedTextForm(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 would be negative and pass for control characters
        // below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
            case '"':
            case '\'':
                out.push_back('\\');
                out.push_back(ch);
                break;
            case '\0':
                out += "\\0";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                    out.push_back('}');
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace norvane::CoreTypes
