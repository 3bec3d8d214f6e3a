/*
 * Gives each NVStringKey a named accessor, so other code asks for a text without handling keys. A
 * call passes its key to NVLocalization::resource and returns a new LocalizableText, which is
 * translated only when the caller resolves it. NVDisplayTile and NVErrorBanner take their spoken
 * words from here. There is no shared state and no required order of calls.
 */
#pragma once

#include "CoreTypes/Text/LocalizableText.hpp"
#include "DesignSystem/Localization/NVLocalization.hpp"

namespace norvane::DesignSystem {

/// The design system's texts, each made afresh on every read.
struct NVStrings {
    NVStrings() = delete;

    using Text = CoreTypes::LocalizableText;

    static Text add() { return NVLocalization::resource(NVStringKey::add); }
    static Text activate() { return NVLocalization::resource(NVStringKey::activate); }
    static Text cancel() { return NVLocalization::resource(NVStringKey::cancel); }
    static Text delete_() { return NVLocalization::resource(NVStringKey::delete_); }
    static Text dismiss() { return NVLocalization::resource(NVStringKey::dismiss); }
    static Text done() { return NVLocalization::resource(NVStringKey::done); }
    static Text duplicate() { return NVLocalization::resource(NVStringKey::duplicate); }
    static Text rename() { return NVLocalization::resource(NVStringKey::rename); }
    static Text retry() { return NVLocalization::resource(NVStringKey::retry); }
    static Text search() { return NVLocalization::resource(NVStringKey::search); }
    // NVDisplayTile::kindText chooses among this and the next two by kind.
    static Text displayKindBuiltin() {
        return NVLocalization::resource(NVStringKey::displayKindBuiltin);
    }
    static Text displayKindExternal() {
        return NVLocalization::resource(NVStringKey::displayKindExternal);
    }
    static Text displayKindVirtual() {
        return NVLocalization::resource(NVStringKey::displayKindVirtual);
    }
    // NVDisplayTile's spokenState puts this after the main-display word when both apply.
    static Text displayStateAsleep() {
        return NVLocalization::resource(NVStringKey::displayStateAsleep);
    }
    static Text displayStateMain() {
        return NVLocalization::resource(NVStringKey::displayStateMain);
    }
    // Not part of NVDisplayTile's spoken state, whose model carries no selection.
    static Text displayStateSelected() {
        return NVLocalization::resource(NVStringKey::displayStateSelected);
    }
    static Text severityError() { return NVLocalization::resource(NVStringKey::severityError); }
    // NVErrorBanner::spokenWord also falls back to this for a value outside its severities.
    static Text severityInfo() { return NVLocalization::resource(NVStringKey::severityInfo); }
    static Text severityWarning() { return NVLocalization::resource(NVStringKey::severityWarning); }
    // The closing full stop belongs to the table key: "Press Return to rename."
    static Text inlineEditorBeginHint() {
        return NVLocalization::resource(NVStringKey::inlineEditorBeginHint);
    }
    static Text inlineEditorCommitHint() {
        return NVLocalization::resource(NVStringKey::inlineEditorCommitHint);
    }
};

}  // namespace norvane::DesignSystem
