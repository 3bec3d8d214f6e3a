/*
 * Gives the command socket's requests and replies their equality and their JSON forms. A request
 * or reply holds a variant: encoding takes the key from the variant's index and wraps the members
 * of the case under it, while decoding settles the key first, then the payload, and ends in the
 * matching factory. Replies pass their nested values on to the codecs of the status, display and
 * EDID structs. Case names stand both in the tables at the top and in the key lists of the two
 * decoders, so a new case has to be added to both.
 */
#include "CoreTypes/Model/CLIMessages.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Model/LiveDisplay.hpp"
#include "CoreTypes/Model/RawValueCoding.hpp"
#include "CoreTypes/Text/Unicode.hpp"

namespace norvane::CoreTypes {

namespace {

// The precomposed U+00E9 and the pair U+0065 U+0301 count as the same text here, though their
// bytes differ.
bool textEqual(const std::string& a, const std::string& b) {
    return Unicode::canonicallyEqual(a, b);
}

// Two absent texts are equal; an absent text never equals a present one, even an empty one.
bool textEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Presence already matches at this point, so testing `a` alone is enough before both are
    // dereferenced.
    return !a || Unicode::canonicallyEqual(*a, *b);
}

// Order counts: {"a", "b"} and {"b", "a"} are different lists.
bool textEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Unicode::canonicallyEqual(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

// Indexed by the position of the alternative in CLIRequest::Case, so the two orders must stay the
// same: Capture is alternative 3 and finds "capture". A case inserted in the variant but not at
// the same place here would be written under another case's key.
constexpr std::array<std::string_view, 8> kRequestCases = {
    "list",   "activate", "deactivate",  "capture",
    "status", "displays", "displayEDID", "protectDisplay"};

// Follows the order of CLIReply::Case in the same way: Edid is alternative 4 and finds "edid".
constexpr std::array<std::string_view, 6> kReplyCases = {"ok",       "status", "groups",
                                                         "displays", "edid",   "error"};

/// The one unlabelled payload of a reply case: {"_0": value}.
Json unlabelled(Json value) {
    Coding::ObjectWriter w;
    w.setJson("_0", std::move(value));
    return std::move(w).finish();
}

/// Truncates toward zero, saturating at the integer limits; NaN gives 0.
std::int64_t truncatedSize(double v) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63, exactly representable
    // NaN compares false with both limits, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) {
        return 0;
    }
    // The test includes equality because the largest integer is 2^63 - 1: a value of exactly 2^63
    // no longer fits.
    if (v >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (v <= -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // The value is now within range, so the cast is defined: 1439.9 gives 1439.
    return static_cast<std::int64_t>(v);
}

}  // namespace

// Written out because a defaulted comparison would compare the strings byte by byte. A field added
// to the struct has to be added here too, or a difference in it goes unnoticed.
bool CLIStatus::operator==(const CLIStatus& o) const {
    return textEqual(appVersion, o.appVersion) && textEqual(activeGroupName, o.activeGroupName) &&
           textEqual(groupNames, o.groupNames) && textEqual(stateDescription, o.stateDescription) &&
           textEqual(cloudSync, o.cloudSync) && textEqual(loginWindowService, o.loginWindowService);
}

CLIDisplay CLIDisplay::describing(const LiveDisplay& display, std::string ref) {
    CLIDisplay d;
    d.ref = std::move(ref);
    d.name = display.name;
    // A known mode is preferred because it gives pixel and point sizes separately; the bounds
    // carry a single size.
    if (display.currentMode) {
        const DisplayModeInfo& mode = *display.currentMode;
        d.pixelWidth = mode.pixelWidth;
        d.pixelHeight = mode.pixelHeight;
        d.pointWidth = mode.pointWidth;
        d.pointHeight = mode.pointHeight;
        d.refreshRate = mode.refreshRate;
    } else {
        // The size of the standardised rectangle, as the platform reports it.
        const std::int64_t width = truncatedSize(std::fabs(display.bounds.size.width));
        // The sign is dropped before truncation, so a height of -1080.5 gives 1080 and an infinite
        // one the integer maximum.
        const std::int64_t height = truncatedSize(std::fabs(display.bounds.size.height));
        d.pixelWidth = width;
        d.pointWidth = width;
        d.pixelHeight = height;
        d.pointHeight = height;
        d.refreshRate = 0;
    }
    d.isMain = display.isMain;
    d.isVirtual = display.isOurVirtualDisplay();
    d.isBuiltin = display.isBuiltin;
    return d;
}

// The refresh rate is compared exactly, without tolerance: 59.94 and 60 differ, and a display
// whose rate is NaN does not even equal itself.
bool CLIDisplay::operator==(const CLIDisplay& o) const {
    return textEqual(ref, o.ref) && textEqual(name, o.name) && pixelWidth == o.pixelWidth &&
           pixelHeight == o.pixelHeight && pointWidth == o.pointWidth &&
           pointHeight == o.pointHeight && refreshRate == o.refreshRate && isMain == o.isMain &&
           isVirtual == o.isVirtual && isBuiltin == o.isBuiltin;
}

bool CLIDisplayEDID::operator==(const CLIDisplayEDID& o) const {
    return textEqual(ref, o.ref) && summary == o.summary && source == o.source &&
           isVirtual == o.isVirtual;
}

// CLIRequest's defaulted comparison checks the variant's alternative before it calls this, so an
// Activate and a Capture with the same group name stay different.
bool CLIRequest::Activate::operator==(const Activate& o) const {
    return textEqual(group, o.group);
}
bool CLIRequest::Capture::operator==(const Capture& o) const {
    return textEqual(group, o.group);
}
bool CLIRequest::DisplayEDID::operator==(const DisplayEDID& o) const {
    return textEqual(ref, o.ref);
}
// Starting and stopping protection of the same display are different requests.
bool CLIRequest::ProtectDisplay::operator==(const ProtectDisplay& o) const {
    return textEqual(ref, o.ref) && isProtected == o.isProtected;
}

// `at` throws std::out_of_range when the index has no name, which includes the index of a variant
// left valueless by an exception.
std::string_view CLIRequest::caseName() const {
    return kRequestCases.at(value_.index());
}

// Only called when both replies hold Ok, so an Error with the same text is not equal.
bool CLIReply::Ok::operator==(const Ok& o) const {
    return textEqual(text, o.text);
}
bool CLIReply::Groups::operator==(const Groups& o) const {
    return textEqual(names, o.names);
}
bool CLIReply::Error::operator==(const Error& o) const {
    return textEqual(text, o.text);
}

std::string_view CLIReply::caseName() const {
    return kReplyCases.at(value_.index());
}

// MARK: JSON

Json JsonCodec<CLIStatus>::encode(const CLIStatus& v) {
    Coding::ObjectWriter w;
    // The optional members are left out when absent; the group names and the state description are
    // written in every case, since the decoder demands them.
    w.setOptional("appVersion", v.appVersion)
        .setOptional("activeGroupName", v.activeGroupName)
        .set("groupNames", v.groupNames)
        .set("stateDescription", v.stateDescription)
        .setOptional("cloudSync", v.cloudSync)
        .setOptional("loginWindowService", v.loginWindowService);
    return std::move(w).finish();
}

CLIStatus JsonCodec<CLIStatus>::decode(const Json& j, const CodingPath& p) {
    const Coding::ObjectReader r(j, p);
    CLIStatus s;
    s.appVersion = r.optional<std::string>("appVersion");
    s.activeGroupName = r.optional<std::string>("activeGroupName");
    // Required even when there are no groups: the sender then has to give an empty list rather
    // than leave the key out.
    s.groupNames = r.required<std::vector<std::string>>("groupNames");
    s.stateDescription = r.required<std::string>("stateDescription");
    s.cloudSync = r.optional<std::string>("cloudSync");
    s.loginWindowService = r.optional<std::string>("loginWindowService");
    return s;
}

Json JsonCodec<CLIDisplay>::encode(const CLIDisplay& v) {
    Coding::ObjectWriter w;
    // The rate goes through writeDouble because JSON has no form for NaN or infinity. The path
    // passed along names only the member, not the display's position in a list.
    w.set("ref", v.ref)
        .setOptional("name", v.name)
        .set("pixelWidth", v.pixelWidth)
        .set("pixelHeight", v.pixelHeight)
        .set("pointWidth", v.pointWidth)
        .set("pointHeight", v.pointHeight)
        .setJson("refreshRate", Coding::writeDouble(v.refreshRate, {"refreshRate"}))
        .set("isMain", v.isMain)
        .set("isVirtual", v.isVirtual)
        .set("isBuiltin", v.isBuiltin);
    return std::move(w).finish();
}

CLIDisplay JsonCodec<CLIDisplay>::decode(const Json& j, const CodingPath& p) {
    const Coding::ObjectReader r(j, p);
    CLIDisplay d;
    d.ref = r.required<std::string>("ref");
    d.name = r.optional<std::string>("name");
    d.pixelWidth = r.required<std::int64_t>("pixelWidth");
    d.pixelHeight = r.required<std::int64_t>("pixelHeight");
    d.pointWidth = r.required<std::int64_t>("pointWidth");
    d.pointHeight = r.required<std::int64_t>("pointHeight");
    // Must be present even for a display without a mode, which is described with a rate of 0.
    d.refreshRate = r.required<double>("refreshRate");
    d.isMain = r.required<bool>("isMain");
    d.isVirtual = r.required<bool>("isVirtual");
    d.isBuiltin = r.required<bool>("isBuiltin");
    return d;
}

// The text comes from the RawValueCases table, which the decoder shares, so both directions change
// together.
Json JsonCodec<CLIDisplayEDID::Source>::encode(const CLIDisplayEDID::Source& v) {
    return Coding::encodeRawValue(v);
}

CLIDisplayEDID::Source JsonCodec<CLIDisplayEDID::Source>::decode(const Json& j,
                                                                 const CodingPath& p) {
    return Coding::decodeRawValue<CLIDisplayEDID::Source>(j, p);
}

Json JsonCodec<CLIDisplayEDID>::encode(const CLIDisplayEDID& v) {
    Coding::ObjectWriter w;
    w.set("ref", v.ref)
        .set("summary", v.summary)
        .set("source", v.source)
        .set("isVirtual", v.isVirtual);
    return std::move(w).finish();
}

CLIDisplayEDID JsonCodec<CLIDisplayEDID>::decode(const Json& j, const CodingPath& p) {
    const Coding::ObjectReader r(j, p);
    CLIDisplayEDID e;
    e.ref = r.required<std::string>("ref");
    e.summary = r.required<DisplayEDIDSummary>("summary");
    e.source = r.required<CLIDisplayEDID::Source>("source");
    e.isVirtual = r.required<bool>("isVirtual");
    return e;
}

Json JsonCodec<CLIRequest>::encode(const CLIRequest& v) {
    // Taken before the visit because the visitor sees just the alternative, not the request that
    // knows its name.
    const std::string_view name = v.caseName();
    return std::visit(
        [&](const auto& c) -> Json {
            using C = std::decay_t<decltype(c)>;
            // Stays empty for the cases without members, which therefore still get an object as
            // payload: {"list": {}}.
            Coding::ObjectWriter w;
            // The branches must be `if constexpr`: each alternative has only its own members, so
            // `c.group` would not compile for a List in an ordinary `if`.
            if constexpr (std::is_same_v<C, CLIRequest::Activate>) {
                w.set("group", c.group);
            } else if constexpr (std::is_same_v<C, CLIRequest::Capture>) {
                // A capture into the active group leaves the key out and gives {"capture": {}}.
                w.setOptional("group", c.group);
            } else if constexpr (std::is_same_v<C, CLIRequest::DisplayEDID>) {
                w.set("ref", c.ref);
            } else if constexpr (std::is_same_v<C, CLIRequest::ProtectDisplay>) {
                w.set("ref", c.ref).set("isProtected", c.isProtected);
            }
            return Coding::caseObject(name, std::move(w).finish());
        },
        v.value());
}

CLIRequest JsonCodec<CLIRequest>::decode(const Json& j, const CodingPath& p) {
    // Yields one of the listed names or fails, which the chain of comparisons below relies on. The
    // list has to hold the same names as kRequestCases, or a request could be written that cannot
    // be read back.
    const std::string key = Coding::caseKey(j,
                                            {"list", "activate", "deactivate", "capture", "status",
                                             "displays", "displayEDID", "protectDisplay"},
                                            p);
    // The payload must be an object even for cases that carry nothing.
    const Coding::ObjectReader r = Coding::casePayload(j, key, p);
    if (key == "activate") {
        return CLIRequest::activate(r.required<std::string>("group"));
    }
    if (key == "capture") {
        return CLIRequest::capture(r.optional<std::string>("group"));
    }
    if (key == "displayEDID") {
        return CLIRequest::displayEDID(r.required<std::string>("ref"));
    }
    if (key == "protectDisplay") {
        // Read into a local first because C++ does not fix the order in which arguments are
        // evaluated; this way a missing "ref" is reported before a missing "isProtected".
        auto ref = r.required<std::string>("ref");
        return CLIRequest::protectDisplay(std::move(ref), r.required<bool>("isProtected"));
    }
    if (key == "deactivate") {
        return CLIRequest::deactivate();
    }
    if (key == "status") {
        return CLIRequest::status();
    }
    if (key == "displays") {
        return CLIRequest::displays();
    }
    // Only "list" is left here. A name added to the key list without a branch above would also end
    // up here and be read as `list`.
    return CLIRequest::list();
}

Json JsonCodec<CLIReply>::encode(const CLIReply& v) {
    const std::string_view name = v.caseName();
    return std::visit(
        [&](const auto& c) -> Json {
            using C = std::decay_t<decltype(c)>;
            // Both cases carry just a text, so the key alone tells them apart: {"ok": {"_0":
            // "Done"}} against {"error": {"_0": "Done"}}.
            if constexpr (std::is_same_v<C, CLIReply::Ok> || std::is_same_v<C, CLIReply::Error>) {
                return Coding::caseObject(name, unlabelled(encodeJson(c.text)));
            } else if constexpr (std::is_same_v<C, CLIReply::Status>) {
                return Coding::caseObject(name, unlabelled(encodeJson(c.status)));
            } else if constexpr (std::is_same_v<C, CLIReply::Groups>) {
                return Coding::caseObject(name, unlabelled(encodeJson(c.names)));
            } else if constexpr (std::is_same_v<C, CLIReply::Displays>) {
                return Coding::caseObject(name, unlabelled(encodeJson(c.displays)));
            } else {
                // Only Edid remains. A new alternative without an `edid` member fails to compile
                // here until it gets its own branch.
                return Coding::caseObject(name, unlabelled(encodeJson(c.edid)));
            }
        },
        v.value());
}

CLIReply JsonCodec<CLIReply>::decode(const Json& j, const CodingPath& p) {
    // These names must match kReplyCases, for the same reason as in the request decoder.
    const std::string key =
        Coding::caseKey(j, {"ok", "status", "groups", "displays", "edid", "error"}, p);
    const Coding::ObjectReader r = Coding::casePayload(j, key, p);
    if (key == "ok") {
        return CLIReply::ok(r.required<std::string>("_0"));
    }
    if (key == "status") {
        return CLIReply::status(r.required<CLIStatus>("_0"));
    }
    if (key == "groups") {
        return CLIReply::groups(r.required<std::vector<std::string>>("_0"));
    }
    if (key == "displays") {
        return CLIReply::displays(r.required<std::vector<CLIDisplay>>("_0"));
    }
    if (key == "edid") {
        return CLIReply::edid(r.required<CLIDisplayEDID>("_0"));
    }
    // Only "error" is left, as the key was checked against the list above.
    return CLIReply::error(r.required<std::string>("_0"));
}

}  // namespace norvane::CoreTypes
