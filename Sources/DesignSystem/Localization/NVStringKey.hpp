/*
 * Pairs each enumerator with its English wording in a table fixed at compile time.
 * NVLocalization::resource takes the wording through CoreTypes::rawValue, and that wording is
 * later looked up in the language tables. Rewording an entry therefore changes its key: a
 * translation filed under the old wording is no longer found, and the new English is shown.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "CoreTypes/Model/RawValue.hpp"

namespace norvane::DesignSystem {

/// The design system's own texts. The raw value is the English text, which is
/// also the key in the string tables.
enum class NVStringKey {
    add,
    activate,
    cancel,
    delete_,
    dismiss,
    done,
    duplicate,
    rename,
    // Worded "Try Again", so the string tables file it under that and not under the enumerator's
    // name.
    retry,
    search,
    displayKindBuiltin,
    displayKindExternal,
    displayKindVirtual,
    displayStateAsleep,
    displayStateMain,
    displayStateSelected,
    severityError,
    severityInfo,
    severityWarning,
    inlineEditorBeginHint,
    inlineEditorCommitHint,
};

}  // namespace norvane::DesignSystem

template <>
struct norvane::CoreTypes::RawValueCases<norvane::DesignSystem::NVStringKey> {
    using K = norvane::DesignSystem::NVStringKey;
    static constexpr std::string_view typeName = "NVStringKey";
    // The size is written out: a 22nd entry without raising it fails to compile, while a size too
    // large leaves a trailing pair of add and an empty text.
    static constexpr std::array<std::pair<K, std::string_view>, 21> table{{
        {K::add, "Add"},
        {K::activate, "Activate"},
        {K::cancel, "Cancel"},
        {K::delete_, "Delete"},
        {K::dismiss, "Dismiss"},
        {K::done, "Done"},
        {K::duplicate, "Duplicate"},
        {K::rename, "Rename"},
        {K::retry, "Try Again"},
        {K::search, "Search"},
        {K::displayKindBuiltin, "Built-in display"},
        {K::displayKindExternal, "External display"},
        {K::displayKindVirtual, "Virtual display"},
        {K::displayStateAsleep, "Asleep"},
        {K::displayStateMain, "Main display"},
        {K::displayStateSelected, "Selected"},
        {K::severityError, "Error"},
        {K::severityInfo, "Information"},
        {K::severityWarning, "Warning"},
        {K::inlineEditorBeginHint, "Press Return to rename."},
        {K::inlineEditorCommitHint, "Press Return to save, or Escape to cancel."},
    }};
};
