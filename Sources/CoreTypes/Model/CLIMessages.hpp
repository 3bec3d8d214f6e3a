#pragma once

// The messages of the command socket: one request and one reply per
// connection, each one compact JSON object on its own line. Other programs
// speak these forms, so both directions of every form are coded here.
//
// Texts compare under canonical equivalence, as everywhere a person typed
// them: a group name in decomposed form equals the same name precomposed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CoreTypes/Coding/Json.hpp"
#include "CoreTypes/Model/DisplayEDIDSummary.hpp"
#include "CoreTypes/Model/RawValue.hpp"

namespace norvane::CoreTypes {

struct LiveDisplay;

/// The app's status as the `status` command reports it.
struct CLIStatus {
    std::optional<std::string> appVersion{};
    /// The stored group the engine's present state refers to.
    std::optional<std::string> activeGroupName{};
    std::vector<std::string> groupNames{};
    /// The engine's present state, worded by the command handler.
    std::string stateDescription{};
    std::optional<std::string> cloudSync{};
    std::optional<std::string> loginWindowService{};

    bool operator==(const CLIStatus& other) const;
};

/// One active display as the `displays` command reports it.
struct CLIDisplay {
    /// The display's reference in its key text form ("physical:...").
    std::string ref{};
    std::optional<std::string> name{};
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::int64_t pointWidth = 0;
    std::int64_t pointHeight = 0;
    /// 0 when the display has no known mode.
    double refreshRate = 0;
    bool isMain = false;
    bool isVirtual = false;
    bool isBuiltin = false;

    /// Describes a live display under the reference text the caller chose:
    /// the current mode's sizes and rate, or, without a mode, the bounds'
    /// size (non-negative) truncated toward zero and saturated for both pixels and points
    /// and a rate of 0.
    static CLIDisplay describing(const LiveDisplay& display, std::string ref);

    bool operator==(const CLIDisplay& other) const;
};

/// The identity data of one display as the `displayEDID` command reports it.
struct CLIDisplayEDID {
    /// Where the summary came from.
    enum class Source : std::uint8_t {
        /// The display's own EDID data.
        panel,
        /// No EDID data; assembled from what the system reports.
        system,
    };

    std::string ref{};
    DisplayEDIDSummary summary{};
    Source source = Source::panel;
    bool isVirtual = false;

    bool operator==(const CLIDisplayEDID& other) const;
};

/// "panel" and "system", matched exactly.
template <>
struct RawValueCases<CLIDisplayEDID::Source> {
    static constexpr std::string_view typeName = "Source";
    static constexpr std::array<std::pair<CLIDisplayEDID::Source, std::string_view>, 2> table{{
        {CLIDisplayEDID::Source::panel, "panel"},
        {CLIDisplayEDID::Source::system, "system"},
    }};
};

/// A command sent to the app.
class CLIRequest {
public:
    /// The names of the stored groups.
    struct List {
        bool operator==(const List&) const = default;
    };
    /// Activate the group named `group`.
    struct Activate {
        std::string group{};
        bool operator==(const Activate& other) const;
    };
    /// Deactivate the active group.
    struct Deactivate {
        bool operator==(const Deactivate&) const = default;
    };
    /// Capture the live arrangement into the group named `group`, or into
    /// the active group when no name is given.
    struct Capture {
        std::optional<std::string> group{};
        bool operator==(const Capture& other) const;
    };
    /// The app's status.
    struct Status {
        bool operator==(const Status&) const = default;
    };
    /// The active displays.
    struct Displays {
        bool operator==(const Displays&) const = default;
    };
    /// The identity data of the display with reference key `ref`.
    struct DisplayEDID {
        std::string ref{};
        bool operator==(const DisplayEDID& other) const;
    };
    /// Start or stop protecting the mode of display `ref` in the active group.
    struct ProtectDisplay {
        std::string ref{};
        bool isProtected = false;
        bool operator==(const ProtectDisplay& other) const;
    };

    using Case = std::variant<List, Activate, Deactivate, Capture, Status, Displays, DisplayEDID,
                              ProtectDisplay>;

    /// `list`, so that holders of a request can be default-constructed.
    CLIRequest() = default;
    explicit CLIRequest(Case value) : value_(std::move(value)) {}

    static CLIRequest list() { return CLIRequest(List{}); }
    static CLIRequest activate(std::string group) { return CLIRequest(Activate{std::move(group)}); }
    static CLIRequest deactivate() { return CLIRequest(Deactivate{}); }
    static CLIRequest capture(std::optional<std::string> group = std::nullopt) {
        return CLIRequest(Capture{std::move(group)});
    }
    static CLIRequest status() { return CLIRequest(Status{}); }
    static CLIRequest displays() { return CLIRequest(Displays{}); }
    static CLIRequest displayEDID(std::string ref) {
        return CLIRequest(DisplayEDID{std::move(ref)});
    }
    static CLIRequest protectDisplay(std::string ref, bool isProtected) {
        return CLIRequest(ProtectDisplay{std::move(ref), isProtected});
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

    /// The case's name as its JSON form writes it ("list", "protectDisplay").
    [[nodiscard]] std::string_view caseName() const;

    bool operator==(const CLIRequest&) const = default;

private:
    Case value_;
};

/// The app's answer to a request.
class CLIReply {
public:
    /// A command succeeded; `text` is a short message for the user.
    /// No default member initializer: the first case must be
    /// default-constructible already inside this class, where the variant
    /// below (and so CLIReply()) decides whether it can be.
    struct Ok {
        std::string text;
        bool operator==(const Ok& other) const;
    };
    struct Status {
        CLIStatus status{};
        bool operator==(const Status&) const = default;
    };
    struct Groups {
        std::vector<std::string> names{};
        bool operator==(const Groups& other) const;
    };
    struct Displays {
        std::vector<CLIDisplay> displays{};
        bool operator==(const Displays&) const = default;
    };
    struct Edid {
        CLIDisplayEDID edid{};
        bool operator==(const Edid&) const = default;
    };
    /// A request failed, or could not be read; `text` is for the user.
    struct Error {
        std::string text{};
        bool operator==(const Error& other) const;
    };

    using Case = std::variant<Ok, Status, Groups, Displays, Edid, Error>;

    /// `ok` with an empty text, so that holders can be default-constructed.
    CLIReply() = default;
    explicit CLIReply(Case value) : value_(std::move(value)) {}

    static CLIReply ok(std::string text) { return CLIReply(Ok{std::move(text)}); }
    static CLIReply status(CLIStatus status) { return CLIReply(Status{std::move(status)}); }
    static CLIReply groups(std::vector<std::string> names) {
        return CLIReply(Groups{std::move(names)});
    }
    static CLIReply displays(std::vector<CLIDisplay> displays) {
        return CLIReply(Displays{std::move(displays)});
    }
    static CLIReply edid(CLIDisplayEDID edid) { return CLIReply(Edid{std::move(edid)}); }
    static CLIReply error(std::string text) { return CLIReply(Error{std::move(text)}); }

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

    /// The case's name as its JSON form writes it ("ok", "edid").
    [[nodiscard]] std::string_view caseName() const;

    bool operator==(const CLIReply&) const = default;

private:
    Case value_;
};

// Reading follows the socket's strict rules: exactly one recognised case
// member ("Invalid number of keys found, expected one."), its value an
// object, required members present and of their exact type, no defaults.
// Writing fails only for a non-finite refresh rate (EncodingError).

template <>
struct JsonCodec<CLIStatus> {
    static Json encode(const CLIStatus& v);
    static CLIStatus decode(const Json& j, const CodingPath& p);
};

template <>
struct JsonCodec<CLIDisplay> {
    static Json encode(const CLIDisplay& v);
    static CLIDisplay decode(const Json& j, const CodingPath& p);
};

template <>
struct JsonCodec<CLIDisplayEDID::Source> {
    static Json encode(const CLIDisplayEDID::Source& v);
    static CLIDisplayEDID::Source decode(const Json& j, const CodingPath& p);
};

template <>
struct JsonCodec<CLIDisplayEDID> {
    static Json encode(const CLIDisplayEDID& v);
    static CLIDisplayEDID decode(const Json& j, const CodingPath& p);
};

template <>
struct JsonCodec<CLIRequest> {
    static Json encode(const CLIRequest& v);
    static CLIRequest decode(const Json& j, const CodingPath& p);
};

template <>
struct JsonCodec<CLIReply> {
    static Json encode(const CLIReply& v);
    static CLIReply decode(const Json& j, const CodingPath& p);
};

}  // namespace norvane::CoreTypes
