/*
 * Turns a display's kind and state into a symbol, a spoken text and a hash, keeping no state of
 * its own. spokenState starts from kindText and resolves each word during the call, so the same
 * model can read differently once the language changes.
 */
#include "DesignSystem/Components/NVDisplayTile.hpp"

#include <vector>

#include "DesignSystem/Localization/NVStrings.hpp"
#include "DesignSystem/Tokens/NVIcons.hpp"

namespace norvane::DesignSystem {

std::string_view NVDisplayTile::symbol(Kind kind) {
    switch (kind) {
        case Kind::builtin:
            return NVIcons::displayBuiltin;
        case Kind::external:
            return NVIcons::display;
        case Kind::virtualDisplay:
            return NVIcons::displayVirtual;
    }
    // Reached only by a value outside the three enumerators, which then looks like an external
    // display; kindText falls back the same way.
    return NVIcons::display;
}

CoreTypes::LocalizableText NVDisplayTile::kindText(Kind kind) {
    switch (kind) {
        case Kind::builtin:
            return NVStrings::displayKindBuiltin();
        case Kind::external:
            return NVStrings::displayKindExternal();
        case Kind::virtualDisplay:
            return NVStrings::displayKindVirtual();
    }
    return NVStrings::displayKindExternal();
}

std::string NVDisplayTile::Model::spokenState() const {
    std::vector<std::string> parts{kindText(kind).resolved()};
    if (detail) {
        parts.push_back(*detail);
    }
    if (isMain) {
        parts.push_back(NVStrings::displayStateMain().resolved());
    }
    if (isAsleep) {
        parts.push_back(NVStrings::displayStateAsleep().resolved());
    }
    std::string out;
    for (const auto& part : parts) {
        // Testing the text built so far puts the separator between parts only: an external main
        // display with detail "27 inch" reads "External display, 27 inch, Main display" in
        // English.
        if (!out.empty()) {
            out += ", ";
        }
        out += part;
    }
    return out;
}

}  // namespace norvane::DesignSystem

std::size_t std::hash<norvane::DesignSystem::NVDisplayTile::Model>::operator()(
    const norvane::DesignSystem::NVDisplayTile::Model& model) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::string>{}(model.id));
    mix(std::hash<std::string>{}(model.name));
    // Presence is mixed in before the value, so a missing detail and an empty one feed different
    // sequences.
    mix(model.detail.has_value());
    if (model.detail) {
        mix(std::hash<std::string>{}(*model.detail));
    }
    mix(static_cast<std::size_t>(model.kind));
    mix(model.isMain);
    mix(model.isAsleep);
    return seed;
}
