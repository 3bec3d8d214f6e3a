/*
 * Sends raw DDC/CI messages to a simulated monitor and checks the bytes it answers, the time its
 * transfers take and the feature values it holds afterwards. Two helpers frame payloads, one for
 * each direction, and a bench pairs a monitor with a manual clock. The usual path is a framed
 * write, a 40 ms wait on that clock and a read into a zeroed buffer; a read made too early gets
 * the null message instead. Because time is taken from the manual clock, durations can be compared
 * exactly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "Platform/IORegistry/SimulatedMonitor.hpp"

using namespace norvane::Platform;
using namespace std::chrono_literals;
using norvane::CoreTypes::ManualClock;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A request as the host puts it on the wire after the address byte.
Bytes request(const Bytes& payload) {
    // The low bits of the second byte hold the payload size and 0x80 marks it as a length, so a
    // payload must stay under 128 bytes. Two payload bytes give 0x82.
    Bytes out{0x51, static_cast<std::uint8_t>(0x80 | payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    // The checksum also covers the address byte 0x6E, which is not in this buffer, so it is the
    // starting value. For the payload 01 10 it runs 6E ^ 51 ^ 82 ^ 01 ^ 10 = AC.
    std::uint8_t checksum = 0x6E;
    for (auto b : out) {
        checksum ^= b;
    }
    out.push_back(checksum);
    return out;
}

// A reply as the monitor must send it.
Bytes reply(const Bytes& payload) {
    Bytes out{0x6E, static_cast<std::uint8_t>(0x80 | payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    // Replies start from 0x50, which is not among the bytes sent either. An empty payload gives 50
    // ^ 6E ^ 80 = BE.
    std::uint8_t checksum = 0x50;
    for (auto b : out) {
        checksum ^= b;
    }
    out.push_back(checksum);
    return out;
}

// The same three bytes that reply({}) would build, written as literals and so independent of the
// helper. A read that has nothing to fetch still succeeds and gets this message.
const Bytes kNull{0x6E, 0x80, 0xBE};

// The clock is declared before the monitor because members are initialised in declaration order
// and the monitor takes the clock. The 40 capability characters are more than one reply carries,
// so reading them all takes a chunk of 32 and one of 8.
struct Bench {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(/*autoAdvance=*/true);
    SimulatedMonitor monitor{MonitorSettings{.features = {{0x10, {50, 100, false}},
                                                          {0x60, {0x0F, 0x12, true}}},
                                             .capabilities = std::string(40, 'c')},
                             clock};

    RegistryStatus send(const Bytes& bytes) { return monitor.write(0x6E, bytes); }
    // Checks only that the read succeeds and leaves the bytes to the caller, since a null or
    // faulty reply is also a successful read. Pass false for waitFirst where the test sets the
    // delay itself.
    Bytes receive(std::size_t n, bool waitFirst = true) {
        if (waitFirst) {
            clock->sleepFor(40ms);
        }
        Bytes buffer(n, 0);
        EXPECT_EQ(monitor.read(0x6F, buffer), 0);
        return buffer;
    }
    // The reply padded with zeros to `n` bytes.
    static Bytes padded(Bytes bytes, std::size_t n) {
        // resize would cut a longer message, so n must be at least the message's length.
        bytes.resize(n, 0);
        return bytes;
    }
};

// A feature reply holds 02, a result, the code, a type, then the maximum and the current value as
// 16-bit numbers, high byte first. Brightness therefore ends in 00 64 00 32, for 100 and 50. For
// capabilities, offset 0x20 leaves 40 - 32 = 8 characters and offset 0x28 leaves none, which gives
// an empty chunk.
TEST(SimulatedMonitor, AnswersFramedRequestsByteForByte) {
    struct Case {
        std::string name;
        Bytes sent;
        Bytes received;
    };
    const std::vector<Case> cases{
        {"get brightness", request({0x01, 0x10}),
         reply({0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32})},
        {"get a momentary code", request({0x01, 0x60}),
         reply({0x02, 0x00, 0x60, 0x01, 0x00, 0x12, 0x00, 0x0F})},
        {"get a code it lacks", request({0x01, 0x12}),
         reply({0x02, 0x01, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00})},
        {"capabilities from the start", request({0xF3, 0x00, 0x00}),
         reply([] {
             Bytes p{0xE3, 0x00, 0x00};
             p.insert(p.end(), 32, 'c');
             return p;
         }())},
        {"capabilities, the rest", request({0xF3, 0x00, 0x20}),
         reply({0xE3, 0x00, 0x20, 'c', 'c', 'c', 'c', 'c', 'c', 'c', 'c'})},
        {"capabilities past the end", request({0xF3, 0x00, 0x28}), reply({0xE3, 0x00, 0x28})},
        {"a set has no reply", request({0x03, 0x10, 0x00, 0x20}), kNull},
        {"another source address", [] {
             auto r = request({0x01, 0x10});
             r[0] = 0x50;
             return r;
         }(), kNull},
        {"a length byte without its marker", [] {
             auto r = request({0x01, 0x10});
             r[1] = 0x02;
             return r;
         }(), kNull},
        {"a wrong checksum", [] {
             auto r = request({0x01, 0x10});
             r.back() ^= 1;
             return r;
         }(), kNull},
        {"a length beyond the bytes", Bytes{0x51, 0x85, 0x01, 0x10, 0xAC}, kNull},
    };
    // A new bench for each case keeps an unread answer or a changed value from reaching the next
    // one. The write reports success even for a malformed request; only the null message on the
    // following read shows that it was ignored.
    for (const auto& c : cases) {
        Bench bench;
        EXPECT_EQ(bench.send(c.sent), 0) << c.name;
        EXPECT_EQ(bench.receive(64), Bench::padded(c.received, 64)) << c.name;
    }
}

TEST(SimulatedMonitor, NeedsItsReplyDelayAndAnswersEachRequestOnce) {
    Bench bench;
    EXPECT_EQ(bench.receive(3), kNull) << "nothing to answer";
    bench.send(request({0x01, 0x10}));
    bench.clock->sleepFor(39ms);
    // This early read must not use up the pending answer, which is still expected 1 ms later. The
    // read itself takes 4 * 90 us, so the clock stands at 39.36 ms, still short of 40.
    EXPECT_EQ(bench.receive(3, false), kNull) << "too soon";
    bench.clock->sleepFor(1ms);
    EXPECT_EQ(bench.receive(11, false), reply({0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32}));
    EXPECT_EQ(bench.receive(3), kNull) << "answered already";
}

// Values travel high byte first: 00 4B is 75, while 01 00 is 256 and is held at the maximum of
// 100. Setting 0x77, a code the bench does not define, must not create it.
TEST(SimulatedMonitor, SetChangesTheValueUpToItsMaximum) {
    Bench bench;
    bench.send(request({0x03, 0x10, 0x00, 0x4B}));
    EXPECT_EQ(bench.monitor.feature(0x10)->value, 75);
    bench.send(request({0x03, 0x10, 0x01, 0x00}));
    EXPECT_EQ(bench.monitor.feature(0x10)->value, 100);
    bench.send(request({0x03, 0x77, 0x00, 0x01}));
    EXPECT_EQ(bench.monitor.feature(0x77), std::nullopt);
}

TEST(SimulatedMonitor, SpendsNinetyMicrosecondsABytePlusTheAddress) {
    Bench bench;
    const auto start = bench.clock->now();
    bench.send(request({0x01, 0x10}));
    EXPECT_EQ(bench.clock->now() - start, 6 * 90us);
    Bytes buffer(12);
    bench.monitor.read(0x6F, buffer);
    // The read adds its address and 12 bytes to the 6 byte times of the write, 6 + 13 = 19. The
    // whole buffer is charged, although only the three-byte null message is due so soon after the
    // write.
    EXPECT_EQ(bench.clock->now() - start, 19 * 90us);
}

TEST(SimulatedMonitor, RefusesOtherAddressesAndWhenItDoesNotSpeakDDC) {
    Bench bench;
    Bytes buffer(3);
    EXPECT_EQ(bench.monitor.write(0x70, request({0x01, 0x10})), RegistryStatusCode::noDevice);
    EXPECT_EQ(bench.monitor.read(0x71, buffer), RegistryStatusCode::noDevice);
    // This monitor refuses even the right addresses, with the same status as a wrong address
    // gives.
    SimulatedMonitor mute(MonitorSettings{.speaksDDC = false}, bench.clock);
    EXPECT_EQ(mute.write(0x6E, request({0x01, 0x10})), RegistryStatusCode::noDevice);
    EXPECT_EQ(mute.read(0x6F, buffer), RegistryStatusCode::noDevice);
}

TEST(SimulatedMonitor, ShowsEachFaultForAsManyTransfersAsAsked) {
    const Bytes good = reply({0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32});
    struct Case {
        MonitorFault fault;
        Bytes sent;
        // The first 12 bytes of the reply while the fault shows.
        Bytes received;
    };
    // Edits a copy, so good stays intact for the next case, and pads only afterwards, so that
    // b.back() is the checksum and not a padding zero.
    const auto bad = [&](auto edit) {
        Bytes b = good;
        edit(b);
        return Bench::padded(b, 12);
    };
    const std::vector<Case> cases{
        {MonitorFault::badChecksum, request({0x01, 0x10}), bad([](Bytes& b) { b.back() ^= 0xFF; })},
        {MonitorFault::truncatedReply, request({0x01, 0x10}), bad([](Bytes& b) { b.resize(5); })},
        {MonitorFault::wrongCode, request({0x01, 0x10}),
         Bench::padded(reply({0x02, 0x00, 0x11, 0x00, 0x00, 0x64, 0x00, 0x32}), 12)},
        {MonitorFault::refusedCode, request({0x01, 0x10}),
         Bench::padded(reply({0x02, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00}), 12)},
        {MonitorFault::silence, request({0x01, 0x10}), Bytes(12, 0)},
        {MonitorFault::noCapabilities, request({0xF3, 0x00, 0x00}),
         Bench::padded(reply({0xE3, 0x00, 0x00}), 12)},
        {MonitorFault::endlessCapabilities, request({0xF3, 0x00, 0x28}), [] {
             // Offset 0x28 is past the 40 characters, where a monitor without the fault sends an
             // empty chunk. With it, 32 more characters come in a reply of 38 bytes, of which the
             // first 12 are compared.
             Bytes p{0xE3, 0x00, 0x28};
             p.insert(p.end(), 32, 'c');
             auto r = reply(p);
             return Bytes(r.begin(), r.begin() + 12);
         }()},
        {MonitorFault::wrongOffset, request({0xF3, 0x00, 0x28}),
         Bench::padded(reply({0xE3, 0x00, 0x00}), 12)},
    };
    for (const auto& c : cases) {
        for (int times : {1, 2, SimulatedMonitor::kAlways}) {
            Bench bench;
            bench.monitor.injectFault(c.fault, times);
            // A round is a write and a read, yet it uses up only one showing of these faults. With
            // times = 2, rounds 0 and 1 must match the faulty bytes and rounds 2 and 3 must differ
            // from them.
            const int shown = times == SimulatedMonitor::kAlways ? 4 : times;
            for (int round = 0; round < 4; ++round) {
                EXPECT_EQ(bench.send(c.sent), 0);
                const auto received = bench.receive(12);
                if (round < shown) {
                    EXPECT_EQ(received, c.received) << static_cast<int>(c.fault) << " round " << round;
                } else {
                    EXPECT_NE(received, c.received) << static_cast<int>(c.fault) << " round " << round;
                }
            }
        }
    }
}

TEST(SimulatedMonitor, ANakRefusesEveryTransferItIsShownBy) {
    Bench bench;
    // A nak is counted for each transfer, so the refused write and the refused read use up both
    // showings and the next write goes through.
    bench.monitor.injectFault(MonitorFault::nak, 2);
    EXPECT_EQ(bench.send(request({0x03, 0x10, 0x00, 0x01})), RegistryStatusCode::noDevice);
    Bytes buffer(3, 0);
    EXPECT_EQ(bench.monitor.read(0x6F, buffer), RegistryStatusCode::noDevice);
    EXPECT_EQ(bench.monitor.feature(0x10)->value, 50) << "a refused set changes nothing";
    EXPECT_EQ(bench.send(request({0x03, 0x10, 0x00, 0x01})), 0);
    EXPECT_EQ(bench.monitor.feature(0x10)->value, 1);
}

TEST(SimulatedMonitor, AHangingTransferTakesItsHangDuration) {
    Bench bench;
    bench.monitor.injectFault(MonitorFault::hang);
    const auto start = bench.clock->now();
    bench.send(request({0x01, 0x10}));
    // The hang adds one second to the write's own 540 us but does not lose the request: the read
    // that follows gets the normal answer.
    EXPECT_EQ(bench.clock->now() - start, 1s + 6 * 90us);
    EXPECT_EQ(bench.receive(11), reply({0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32}));
}

TEST(SimulatedMonitor, GarbageIsNotAValidReply) {
    Bench bench;
    bench.monitor.injectFault(MonitorFault::garbageReply);
    bench.send(request({0x01, 0x10}));
    // Both comparisons are needed: noise must differ from the right answer and also from the zeros
    // that a silent monitor leaves.
    const auto noise = bench.receive(11);
    EXPECT_NE(noise, reply({0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32}));
    EXPECT_NE(noise, Bytes(11, 0));
}

}  // namespace
