/*
 * Checks what the environment record says about the running program and how it passes to JSON and
 * back.
 */
#include <gtest/gtest.h>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "Diagnostics/DiagnosticsEnvironment.hpp"

namespace norvane::Diagnostics {
namespace {

TEST(DiagnosticsEnvironment, CurrentReadsTheDictionaryBesideTheProgramAndTheSystem) {
    const auto environment = DiagnosticsEnvironment::current();
    // Compared with constants compiled into this test, so both must carry the same version.
    EXPECT_EQ(environment.appVersion, NORVANE_VERSION);
    EXPECT_EQ(environment.appBuild, NORVANE_BUILD_VERSION);
    EXPECT_TRUE(environment.operatingSystem.starts_with("Linux ")) << environment.operatingSystem;
#if defined(__x86_64__)
    EXPECT_EQ(environment.architecture, "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(environment.architecture, "arm64");
#endif
}

TEST(DiagnosticsEnvironment, CodesItsFourKeys) {
    const DiagnosticsEnvironment environment{"1.2", "34", "Linux 6.1", "arm64"};
    const auto json = CoreTypes::encodeJson(environment);
    // Comparing the text also pins the order of the keys, which comparing parsed objects could
    // miss.
    EXPECT_EQ(json.dump(), R"({"appVersion":"1.2","appBuild":"34","operatingSystem":"Linux 6.1","architecture":"arm64"})");
    EXPECT_EQ(CoreTypes::decodeJson<DiagnosticsEnvironment>(json), environment);
}

}  // namespace
}  // namespace norvane::Diagnostics
