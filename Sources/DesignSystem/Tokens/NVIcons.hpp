/*
 * Names the design system's symbols in one place, as compile-time constants. NVDisplayTile::symbol
 * and NVErrorBanner::symbol choose among them, and the array at the end lists them again with
 * their code names, for going through the whole set. The two are kept in step by hand: a new
 * constant needs its own entry and a larger array size. A size too small for the entries fails to
 * compile; one too large leaves tokens with an empty name and symbol.
 */
#pragma once

// Symbol names. Views turn a name into an icon of the desktop's theme, or
// draw a stand-in for a name the theme lacks (group symbols come from data,
// so any name may arrive).

#include <array>
#include <string_view>

namespace norvane::DesignSystem {

struct NVIcons {
    NVIcons() = delete;

    // The views point at string literals, so they stay valid for the whole run and can be returned
    // or stored without copying the text.
    static constexpr std::string_view display = "display";
    static constexpr std::string_view displayBuiltin = "laptopcomputer";
    // Differs from mirror only by the missing ".angled" ending, so the two are easily mixed up.
    static constexpr std::string_view displayVirtual = "rectangle.on.rectangle";
    static constexpr std::string_view displayMain = "star.fill";
    static constexpr std::string_view displayAsleep = "moon.fill";
    static constexpr std::string_view displayDesktop = "desktopcomputer";
    static constexpr std::string_view displayTablet = "ipad";
    static constexpr std::string_view aspectRatio = "aspectratio";
    static constexpr std::string_view mirror = "rectangle.on.rectangle.angled";
    static constexpr std::string_view arrangement = "square.grid.2x2";
    static constexpr std::string_view dock = "dock.rectangle";
    static constexpr std::string_view group = "rectangle.3.group";
    static constexpr std::string_view groupActive = "checkmark.circle.fill";
    // The underscore avoids the C++ keyword, as in delete_ and export_; the list below names all
    // three without it.
    static constexpr std::string_view template_ = "square.on.square";
    static constexpr std::string_view add = "plus";
    static constexpr std::string_view remove = "minus";
    static constexpr std::string_view delete_ = "trash";
    static constexpr std::string_view rename = "pencil";
    static constexpr std::string_view duplicate = "plus.square.on.square";
    static constexpr std::string_view activate = "play.fill";
    static constexpr std::string_view refresh = "arrow.clockwise";
    static constexpr std::string_view undo = "arrow.uturn.backward";
    static constexpr std::string_view redo = "arrow.uturn.forward";
    static constexpr std::string_view fitToWindow = "arrow.up.left.and.down.right.magnifyingglass";
    static constexpr std::string_view search = "magnifyingglass";
    static constexpr std::string_view settings = "gearshape";
    static constexpr std::string_view export_ = "square.and.arrow.up";
    static constexpr std::string_view more = "ellipsis.circle";
    static constexpr std::string_view dismiss = "xmark";
    static constexpr std::string_view disclosure = "chevron.right";
    // An alias, so a new symbol for groupActive changes success too. It has to stay below
    // groupActive, which must be declared before it is used here.
    static constexpr std::string_view success = groupActive;
    // This and the next two are the symbols NVErrorBanner shows for its severities.
    static constexpr std::string_view warning = "exclamationmark.triangle.fill";
    static constexpr std::string_view error = "exclamationmark.octagon.fill";
    static constexpr std::string_view info = "info.circle.fill";
    static constexpr std::string_view brightness = "sun.max";
    static constexpr std::string_view resolution = "arrow.up.left.and.arrow.down.right";
    static constexpr std::string_view refreshRate = "timer";
    /// Clears a field's value (a shortcut, a search).
    static constexpr std::string_view clearValue = "xmark.circle.fill";

    // One entry of the list below. The name identifies a token, the symbol does not: "groupActive"
    // and "success" share "checkmark.circle.fill".
    struct Token {
        std::string_view name;    // as written in code ("displayBuiltin")
        std::string_view symbol;  // the symbol name ("laptopcomputer")
    };

    /// Every token in declaration order.
    static constexpr std::array<Token, 38> all{{
        {"display", display},
        {"displayBuiltin", displayBuiltin},
        {"displayVirtual", displayVirtual},
        {"displayMain", displayMain},
        {"displayAsleep", displayAsleep},
        {"displayDesktop", displayDesktop},
        {"displayTablet", displayTablet},
        {"aspectRatio", aspectRatio},
        {"mirror", mirror},
        {"arrangement", arrangement},
        {"dock", dock},
        {"group", group},
        {"groupActive", groupActive},
        {"template", template_},
        {"add", add},
        {"remove", remove},
        {"delete", delete_},
        {"rename", rename},
        {"duplicate", duplicate},
        {"activate", activate},
        {"refresh", refresh},
        {"undo", undo},
        {"redo", redo},
        {"fitToWindow", fitToWindow},
        {"search", search},
        {"settings", settings},
        {"export", export_},
        {"more", more},
        {"dismiss", dismiss},
        {"disclosure", disclosure},
        {"success", success},
        {"warning", warning},
        {"error", error},
        {"info", info},
        {"brightness", brightness},
        {"resolution", resolution},
        {"refreshRate", refreshRate},
        {"clearValue", clearValue},
    }};
};

}  // namespace norvane::DesignSystem
