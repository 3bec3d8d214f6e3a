/*
 * Finds a processor architecture, either by asking the running kernel or by reading a machine
 * description that accepts two exact spellings.
 */
#include "Platform/System/ProcessorFamily.hpp"

#include <sys/utsname.h>

#include <string>
#include <string_view>

#include "CoreTypes/Coding/JsonCoding.hpp"

namespace norvane::Platform {

ProcessorFamily hostProcessorFamily() {
    utsname name{};
    // A failed call is not reported to the caller; it yields x86_64, just as an unlisted machine
    // string does below.
    if (uname(&name) != 0) {
        return ProcessorFamily::x86_64;
    }
    const std::string_view machine(name.machine);
    // Linux names 64-bit ARM "aarch64" and macOS names it "arm64", so both must match.
    return machine == "aarch64" || machine == "arm64" ? ProcessorFamily::arm64
                                                      : ProcessorFamily::x86_64;
}

std::optional<ProcessorFamily> decodeProcessorFamily(const CoreTypes::Json& section) {
    using namespace CoreTypes;
    const Coding::ObjectReader r(section, CodingPath{"system"});
    const auto text = r.optional<std::string>("processorFamily");
    if (!text) {
        return std::nullopt;
    }
    if (*text == "arm64") {
        return ProcessorFamily::arm64;
    }
    if (*text == "x86_64") {
        return ProcessorFamily::x86_64;
    }
    Coding::throwDataCorrupted(r.pathFor("processorFamily"),
                               "Expected \"arm64\" or \"x86_64\", found \"" + *text + "\".");
}

}  // namespace norvane::Platform
