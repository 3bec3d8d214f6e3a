/*
 * Each call builds a path from a build-time macro, without checking it exists.
 */
#include "TestSupport/Paths.hpp"

namespace norvane::testing {

std::filesystem::path fixturesDir() {
    return NORVANE_FIXTURES_DIR;
}

std::filesystem::path resourcesDir() {
    return NORVANE_RESOURCES_DIR;
}

}  // namespace norvane::testing
