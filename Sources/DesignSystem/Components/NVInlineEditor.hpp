#pragma once

#include <string>
#include <string_view>

namespace norvane::DesignSystem {

/// The plain half of the click-to-rename control: which value an edit keeps.
struct NVInlineEditor {
    NVInlineEditor() = delete;

    /// `draft` without white space or line breaks at either end; `old` when
    /// nothing is left, so a blank entry never replaces a name.
    static std::string accepted(std::string_view draft, std::string_view old);
};

}  // namespace norvane::DesignSystem
