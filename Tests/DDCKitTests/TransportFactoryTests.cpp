#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Logging/CaptureSink.hpp"
#include "DDCKit/Transport/AppleSiliconI2CTransport.hpp"
#include "DDCKit/Transport/I2CTransportFactory.hpp"
#include "DDCKit/Transport/IntelI2CTransport.hpp"
#include "MachineSupport.hpp"

using namespace norvane::DDCKit;
using namespace ddctest;
using namespace std::chrono_literals;
using norvane::CoreTypes::ScopedLogCapture;

namespace {

enum class Made { avService, framebuffer, inert };

Made kindOf(const std::shared_ptr<I2CTransport>& t) {
    if (std::dynamic_pointer_cast<AppleSiliconI2CTransport>(t)) {
        return Made::avService;
    }
    if (std::dynamic_pointer_cast<IntelI2CTransport>(t)) {
        return Made::framebuffer;
    }
    EXPECT_NE(std::dynamic_pointer_cast<UnavailableI2CTransport>(t), nullptr);
    return Made::inert;
}

TEST(I2CTransportFactory, ChoosesTheTransportOfTheMachine) {
    const std::vector<std::string> fallback{
        "IOAVService symbols unavailable; hardware DDC disabled",
        "No DDC transport available; hardware controls will report unsupported"};
    const auto without = [](const char* function) {
        auto json = defaultDescription();
        json["system"]["missingFunctions"] = Json::array({function});
        return json;
    };
    struct Case {
        std::string name;
        Json description;
        Made made;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases{
        {"not arm64", defaultDescription("x86_64"), Made::framebuffer, {}},
        {"not arm64, even without the functions", [] {
             auto json = defaultDescription("x86_64");
             json["system"]["missingFunctions"] = Json::array({"IOAVServiceReadI2C"});
             return json;
         }(),
         Made::framebuffer, {}},
        {"arm64", defaultDescription(), Made::avService, {}},
        {"arm64 without creation", without("IOAVServiceCreateWithService"), Made::inert, fallback},
        {"arm64 without reads", without("IOAVServiceReadI2C"), Made::inert, fallback},
        {"arm64 without writes", without("IOAVServiceWriteI2C"), Made::inert, fallback},
    };
    for (const auto& c : cases) {
        const auto m = makeMachine(c.description);
        ScopedLogCapture capture;
        const auto transport =
            I2CTransportFactory::makeDefault(80ms, PlatformFacts::of(m.services()), m.services());
        EXPECT_EQ(kindOf(transport), c.made) << c.name;
        EXPECT_EQ(capture->messages("ddc"), c.log) << c.name;
    }
}

TEST(I2CTransportFactory, WithoutARegistryTheTransportIsInert) {
    ScopedLogCapture capture;
    const auto transport = I2CTransportFactory::makeDefault(80ms, PlatformFacts{true, {}},
                                                            norvane::Platform::PlatformServices{});
    EXPECT_EQ(kindOf(transport), Made::inert);
    EXPECT_EQ(capture->messages("ddc"),
              std::vector<std::string>{
                  "No DDC transport available; hardware controls will report unsupported"});
}

}  // namespace
