#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

/// What the activation engine is doing. At rest it is `active` or `idle`;
/// `failed` is an announcement followed at once by the resting state; the
/// others are stages of an activation or deactivation in progress.
class GroupEngineState {
public:
    struct Validating {
        Uuid groupID{};
        bool operator==(const Validating&) const = default;
    };
    struct Creating {
        Uuid groupID{};
        bool operator==(const Creating&) const = default;
    };
    struct Verifying {
        Uuid groupID{};
        bool operator==(const Verifying&) const = default;
    };
    struct Arranging {
        Uuid groupID{};
        bool operator==(const Arranging&) const = default;
    };
    struct Settling {
        Uuid groupID{};
        bool operator==(const Settling&) const = default;
    };
    struct ReleasingOld {
        Uuid groupID{};
        bool operator==(const ReleasingOld&) const = default;
    };
    struct Active {
        Uuid groupID{};
        bool operator==(const Active&) const = default;
    };
    struct RollingBack {
        Uuid groupID{};
        bool operator==(const RollingBack&) const = default;
    };
    struct Failed {
        /// Absent when the failure concerns no particular group.
        std::optional<Uuid> groupID{};
        /// The user-facing reason text.
        std::string reason{};
        bool operator==(const Failed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };

    using Case = std::variant<Validating, Creating, Verifying, Arranging, Settling, ReleasingOld,
                              Active, RollingBack, Failed, Idle>;

    /// Idle, where the engine starts.
    GroupEngineState() = default;
    explicit GroupEngineState(Case value) : value_(std::move(value)) {}

    static GroupEngineState validating(Uuid groupID) {
        return GroupEngineState(Validating{groupID});
    }
    static GroupEngineState creating(Uuid groupID) { return GroupEngineState(Creating{groupID}); }
    static GroupEngineState verifying(Uuid groupID) { return GroupEngineState(Verifying{groupID}); }
    static GroupEngineState arranging(Uuid groupID) { return GroupEngineState(Arranging{groupID}); }
    static GroupEngineState settling(Uuid groupID) { return GroupEngineState(Settling{groupID}); }
    static GroupEngineState releasingOld(Uuid groupID) {
        return GroupEngineState(ReleasingOld{groupID});
    }
    static GroupEngineState active(Uuid groupID) { return GroupEngineState(Active{groupID}); }
    static GroupEngineState rollingBack(Uuid groupID) {
        return GroupEngineState(RollingBack{groupID});
    }
    static GroupEngineState failed(std::optional<Uuid> groupID, std::string reason) {
        return GroupEngineState(Failed{groupID, std::move(reason)});
    }
    static GroupEngineState idle() { return GroupEngineState(Idle{}); }

    template <class C>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<C>(value_);
    }
    /// The payload of that case, else nullptr.
    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }

    /// The group the state is about: the id of every case but `idle`, which
    /// has none (and `failed`, whose id may be absent). Not only for `active`.
    [[nodiscard]] std::optional<Uuid> activeGroupID() const;

    bool operator==(const GroupEngineState&) const = default;

private:
    Case value_ = Idle{};
};

}  // namespace norvane::CoreTypes
