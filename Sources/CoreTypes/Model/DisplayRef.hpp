#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Uuid.hpp"

namespace norvane::CoreTypes {

/// The lasting identity of a display across reconnects, sleep, restarts and
/// re-creation of virtual displays (platform display IDs change across all of
/// these).
class DisplayRef {
public:
    /// One of our virtual displays: the id of the description it is made from.
    struct Virtual {
        Uuid id;
        auto operator<=>(const Virtual&) const = default;
        bool operator==(const Virtual&) const = default;
    };
    /// A physical display: its ColorSync UUID text, or "vendor-model-serial"
    /// in decimal when the platform has no UUID for it.
    struct Physical {
        std::string colorSyncUUID;
        auto operator<=>(const Physical&) const = default;
        bool operator==(const Physical&) const = default;
    };
    /// Ordered by case (virtual first), then payload.
    using Case = std::variant<Virtual, Physical>;

    /// The virtual display of the nil UUID; exists so that plain structs
    /// holding a reference can be default-constructed.
    DisplayRef() = default;
    explicit DisplayRef(Virtual v) : value_(v) {}
    explicit DisplayRef(Physical p) : value_(std::move(p)) {}

    // `virtual` is a keyword, hence the longer factory name.
    static DisplayRef virtualDisplay(Uuid id) { return DisplayRef(Virtual{id}); }
    static DisplayRef physical(std::string colorSyncUUID) {
        return DisplayRef(Physical{std::move(colorSyncUUID)});
    }

    template <class C>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<C>(value_);
    }
    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] bool isVirtual() const { return is<Virtual>(); }
    [[nodiscard]] bool isPhysical() const { return is<Physical>(); }
    /// The id of a virtual display, else nullptr.
    [[nodiscard]] const Uuid* virtualID() const;
    /// The identifier of a physical display, else nullptr.
    [[nodiscard]] const std::string* colorSyncUUID() const;
    [[nodiscard]] const Case& value() const { return value_; }

    /// Qualified form used inside error texts:
    /// `CoreTypes.DisplayRef.virtual(<UPPER-UUID>)` or
    /// `CoreTypes.DisplayRef.physical(colorSyncUUID: "<quoted>")`.
    [[nodiscard]] std::string textForm() const;

    /// The order of `Case`: virtual before physical, then by payload. Spelt
    /// out because maps keyed by references compare often, and the variant's
    /// own comparison goes through a visit.
    std::strong_ordering operator<=>(const DisplayRef& other) const {
        if (value_.index() != other.value_.index()) {
            // A valueless case (index npos) comes first, as in the variant.
            return value_.index() + 1 <=> other.value_.index() + 1;
        }
        if (const auto* v = std::get_if<Virtual>(&value_)) {
            return v->id <=> std::get_if<Virtual>(&other.value_)->id;
        }
        if (const auto* p = std::get_if<Physical>(&value_)) {
            return p->colorSyncUUID <=> std::get_if<Physical>(&other.value_)->colorSyncUUID;
        }
        return std::strong_ordering::equal;  // both valueless
    }
    bool operator==(const DisplayRef&) const = default;

private:
    Case value_;
};

/// The one-line key text of a display reference ("virtual:<UUID>" or
/// "physical:<identifier>"), used for dictionary keys in the configuration
/// file and for display references on the command socket.
struct DisplayRefKey {
    DisplayRefKey() = delete;

    static std::string string(const DisplayRef& ref);
    /// The reference of a key text, or nothing when the text is no key.
    /// "virtual:" needs a strict 8-4-4-4-12 UUID (either case); "physical:"
    /// takes the rest of the text as it is, empty and colons included.
    static std::optional<DisplayRef> ref(std::string_view key);
};

/// The 32-bit serial number a virtual display carries, so that it can be
/// found again among the live displays: FNV-1a over the UUID's 16 bytes.
struct VirtualDisplaySerial {
    VirtualDisplaySerial() = delete;

    static std::uint32_t serialNumber(const Uuid& specID);
};

/// {"virtual": {"_0": "<UUID>"}} or {"physical": {"colorSyncUUID": "..."}}.
template <>
struct JsonCodec<DisplayRef> {
    static Json encode(const DisplayRef& ref);
    static DisplayRef decode(const Json& json, const CodingPath& path);
};

}  // namespace norvane::CoreTypes

template <>
struct std::hash<norvane::CoreTypes::DisplayRef> {
    std::size_t operator()(const norvane::CoreTypes::DisplayRef& ref) const noexcept;
};
