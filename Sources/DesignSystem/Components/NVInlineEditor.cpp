/*
 * Keeps the trimmed draft of a rename, or the old value exactly as it was when trimming leaves
 * nothing.
 */
#include "DesignSystem/Components/NVInlineEditor.hpp"

#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::DesignSystem {

std::string NVInlineEditor::accepted(std::string_view draft, std::string_view old) {
    auto trimmed = CoreTypes::Unicode::trimmingWhitespace(draft);
    if (trimmed.empty()) {
        return std::string(old);
    }
    return trimmed;
}

}  // namespace norvane::DesignSystem
