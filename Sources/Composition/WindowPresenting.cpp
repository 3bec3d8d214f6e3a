/*
 * Builds the two window titles and the key a window's frame is kept under.
 */
#include "Composition/WindowPresenting.hpp"

#include "CoreTypes/AppIdentity.hpp"

namespace norvane::Composition {

using CoreTypes::AppIdentity;
using CoreTypes::LocalizableText;

LocalizableText WindowPresenting::settingsTitle() {
    return LocalizableText("%@ Settings", {std::string(AppIdentity::name)});
}

LocalizableText WindowPresenting::groupsTitle() {
    return LocalizableText("Display Groups");
}

// The key follows the translated title, so a language that words it differently has a separate
// frame.
std::string WindowPresenting::frameName(std::string_view resolvedTitle) {
    std::string name(AppIdentity::bundleID);
    name += ".window.";
    name += resolvedTitle;
    return name;
}

}  // namespace norvane::Composition
