#pragma once

#include <string>
#include <string_view>

namespace norvane::CoreTypes {

/// A text as error values and reason texts show it: in double quotes, with a
/// backslash before `\`, `"` and `'`; NUL, LF, CR and TAB as `\0`, `\n`,
/// `\r`, `\t`; other unprintable characters below 128 as `\u{XX}` (upper-case
/// hex). Everything else, including non-ASCII bytes, is kept as it is.
std::string quotedTextForm(std::string_view text);

}  // namespace norvane::CoreTypes
