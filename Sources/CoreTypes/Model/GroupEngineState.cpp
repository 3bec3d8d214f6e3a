/*
 * Finds the group a state refers to by visiting its variant.
 */
#include "CoreTypes/Model/GroupEngineState.hpp"

#include <type_traits>

namespace norvane::CoreTypes {

std::optional<Uuid> GroupEngineState::activeGroupID() const {
    return std::visit(
        [](const auto& state) -> std::optional<Uuid> {
            using Case = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<Case, Idle>) {
                return std::nullopt;
            } else {
                // A plain id becomes a filled optional, while the optional id of `Failed` is
                // passed on as it is, possibly empty. A new case without a `groupID` won't compile
                // here.
                return state.groupID;
            }
        },
        value_);
}

}  // namespace norvane::CoreTypes
