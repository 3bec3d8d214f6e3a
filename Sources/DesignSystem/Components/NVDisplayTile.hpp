#pragma once

// The plain half of the display tile: its kinds and the value it shows. The
// group editor's rows and the canvas describe their displays with these.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CoreTypes/Text/LocalizableText.hpp"

namespace norvane::DesignSystem {

struct NVDisplayTile {
    NVDisplayTile() = delete;

    enum class Kind { builtin, external, virtualDisplay };
    static constexpr std::array<Kind, 3> allKinds{Kind::builtin, Kind::external,
                                                  Kind::virtualDisplay};

    /// The symbol a tile of this kind shows.
    static std::string_view symbol(Kind kind);
    /// The spoken name of the kind ("Built-in display").
    static CoreTypes::LocalizableText kindText(Kind kind);

    struct Model {
        std::string id;
        std::string name;  // shown unchanged
        std::optional<std::string> detail;
        Kind kind = Kind::external;
        bool isMain = false;
        bool isAsleep = false;

        /// The kind, the detail, then "Main display" and "Asleep" as they
        /// apply, joined by ", ", in the current language.
        [[nodiscard]] std::string spokenState() const;

        bool operator==(const Model&) const = default;
    };
};

}  // namespace norvane::DesignSystem

template <>
struct std::hash<norvane::DesignSystem::NVDisplayTile::Model> {
    std::size_t operator()(const norvane::DesignSystem::NVDisplayTile::Model& model) const noexcept;
};
