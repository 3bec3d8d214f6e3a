#pragma once

#include <string>
#include <utility>
#include <variant>

namespace norvane::CoreTypes {

/// Whether virtual displays can be made on this machine, and if not, why.
class VirtualDisplayAvailability {
public:
    struct Available {
        bool operator==(const Available&) const = default;
    };
    struct Unavailable {
        /// A sentence fit to show to the user.
        std::string reason{};
        /// Compared byte for byte: the reasons are fixed texts of the system.
        bool operator==(const Unavailable&) const = default;
    };

    using Case = std::variant<Available, Unavailable>;

    /// `available`.
    VirtualDisplayAvailability() = default;
    explicit VirtualDisplayAvailability(Case value) : value_(std::move(value)) {}

    static VirtualDisplayAvailability available() {
        return VirtualDisplayAvailability(Available{});
    }
    static VirtualDisplayAvailability unavailable(std::string reason) {
        return VirtualDisplayAvailability(Unavailable{std::move(reason)});
    }

    template <class C>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<C>(value_);
    }
    /// The payload of case C, or nullptr for another case.
    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }

    [[nodiscard]] bool isAvailable() const { return is<Available>(); }

    /// The reason of `unavailable`, else nullptr.
    [[nodiscard]] const std::string* reason() const {
        const auto* u = as<Unavailable>();
        return u != nullptr ? &u->reason : nullptr;
    }

    bool operator==(const VirtualDisplayAvailability&) const = default;

private:
    Case value_;
};

}  // namespace norvane::CoreTypes
