/*
 * Collects the version facts that identify the app and the system it runs on, and converts them to
 * and from JSON. Gathering does not fail on a missing value but puts "unknown" in its place,
 * whereas decoding requires all four keys.
 */
#include "Diagnostics/DiagnosticsEnvironment.hpp"

#include <sys/utsname.h>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/InfoDictionary.hpp"

namespace norvane::Diagnostics {

namespace {

// Joins the kernel's name, release and version in the form "Linux 6.1.0 (#1 SMP)".
std::string operatingSystemText() {
    utsname names{};
    if (::uname(&names) != 0) {
        return "unknown";
    }
    return std::string(names.sysname) + " " + names.release + " (" + names.version + ")";
}

// Settled at compile time for the two known targets; on others the kernel's machine name is used,
// or "unknown" when uname fails.
std::string architectureName() {
#if defined(__aarch64__)
    return "arm64";
#elif defined(__x86_64__)
    return "x86_64";
#else
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.machine) : "unknown";
#endif
}

}  // namespace

DiagnosticsEnvironment DiagnosticsEnvironment::current() {
    using CoreTypes::InfoDictionary;
    const auto& info = InfoDictionary::main();
    return DiagnosticsEnvironment{
        .appVersion = info.string(InfoDictionary::shortVersionKey).value_or("unknown"),
        .appBuild = info.string(InfoDictionary::versionKey).value_or("unknown"),
        .operatingSystem = operatingSystemText(),
        .architecture = architectureName(),
    };
}

}  // namespace norvane::Diagnostics

namespace norvane::CoreTypes {

using Diagnostics::DiagnosticsEnvironment;

Json JsonCodec<DiagnosticsEnvironment>::encode(const DiagnosticsEnvironment& v) {
    Coding::ObjectWriter w;
    w.set("appVersion", v.appVersion)
        .set("appBuild", v.appBuild)
        .set("operatingSystem", v.operatingSystem)
        .set("architecture", v.architecture);
    // finish is called on an rvalue, so the writer is spent afterwards and must not be used again.
    return std::move(w).finish();
}

// The path is handed to the reader along with the JSON, and the keys must match those written by
// encode.
DiagnosticsEnvironment JsonCodec<DiagnosticsEnvironment>::decode(const Json& j,
                                                                 const CodingPath& path) {
    const Coding::ObjectReader r(j, path);
    return DiagnosticsEnvironment{
        .appVersion = r.required<std::string>("appVersion"),
        .appBuild = r.required<std::string>("appBuild"),
        .operatingSystem = r.required<std::string>("operatingSystem"),
        .architecture = r.required<std::string>("architecture"),
    };
}

}  // namespace norvane::CoreTypes
