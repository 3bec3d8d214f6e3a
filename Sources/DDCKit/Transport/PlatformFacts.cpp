/*
 * Copies two facts out of the platform services; a processor family other than arm64 gives
 * isAppleSilicon = false.
 */
#include "DDCKit/Transport/PlatformFacts.hpp"

namespace norvane::DDCKit {

PlatformFacts PlatformFacts::current() {
    return of(Platform::current());
}

PlatformFacts PlatformFacts::of(const Platform::PlatformServices& platform) {
    return PlatformFacts{
        .isAppleSilicon = platform.processorFamily == Platform::ProcessorFamily::arm64,
        .osVersion = platform.osVersion,
    };
}

}  // namespace norvane::DDCKit
