/*
 * Checks the pauses a retry policy allows and the exact traffic a DDC session produces when it
 * gets a value, sets one or collects a capability string. Replies and faults are queued on a
 * scripted transport before the session runs, and the bytes written, reads made and waits taken
 * are read back afterwards. One recording clock serves both the session and its sleeper, so time
 * limits can be tested with exact numbers. The loops over session cases build a new rig per case,
 * so no leftover reply or wait reaches the next one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "DDCKit/Protocol/DDCSession.hpp"
#include "ScriptedTransport.hpp"
#include "TestSupport/ThrownError.hpp"

using norvane::testing::thrownError;

using namespace norvane;
using namespace norvane::DDCKit;
using namespace norvane::DDCKit::testing;
using namespace std::chrono_literals;
using CoreTypes::Duration;
using Kind = ScriptedTransport::Call::Kind;

namespace {

// Member order matters: session is initialised from transport and clock, so both must be declared
// before it. The rig shares ownership of them, which lets a test script and inspect them while the
// session uses them.
struct SessionRig {
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>();
    DDCSession session{transport, RetryPolicy{}, std::make_shared<TaskSleeper>(clock), clock};
};

// A get for code 0x10 as handed to the transport. 0x82 is the length 2 with the top bit set. The
// last byte is the XOR of the others with the addresses 0x6E and 0x51, which are not in the array:
// 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC.
const Bytes kGetBrightnessRequest{0x82, 0x01, 0x10, 0xAC};

Bytes text(std::string_view s) {
    return {s.begin(), s.end()};
}

}  // namespace

TEST(RetryPolicy, SchedulesPausesWithinTheBudget) {
    // Starts from the defaults, so a case names just the fields it changes and still depends on
    // the default values of the others.
    const auto policy = [](auto edit) {
        RetryPolicy p;
        edit(p);
        return p;
    };
    // A pause is kept if the attempt after it still fits the budget. With 200 ms reckoned per
    // exchange, a second attempt ends at 200 + 30 + 200 = 430 ms, which a budget of 430 ms allows;
    // a third would end at 430 + 60 + 200 = 690 ms and is dropped. With the huge factor the second
    // pause is far over the budget, so the schedule ends after 30 ms.
    const struct {
        const char* name;
        RetryPolicy policy;
        std::vector<Duration> pauses;
    } cases[] = {
        {"defaults", RetryPolicy{}, {30ms, 60ms}},
        {"one attempt", policy([](RetryPolicy& p) { p.maxAttempts = 1; }), {}},
        {"no attempts", policy([](RetryPolicy& p) { p.maxAttempts = 0; }), {}},
        {"budget of one exchange", policy([](RetryPolicy& p) { p.totalBudget = 200ms; }), {}},
        {"budget met exactly", policy([](RetryPolicy& p) { p.totalBudget = 430ms; }), {30ms}},
        {"two attempts", policy([](RetryPolicy& p) { p.maxAttempts = 2; }), {30ms}},
        {"steady pauses", policy([](RetryPolicy& p) {
             p.maxAttempts = 4;
             p.backoffFactor = 1.0;
             p.totalBudget = 10s;
         }),
         {30ms, 30ms, 30ms}},
        {"runaway factor", policy([](RetryPolicy& p) {
             p.maxAttempts = 1000;
             p.backoffFactor = 1e300;
             p.totalBudget = 10s;
         }),
         {30ms}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.policy.backoffSchedule(), c.pauses) << c.name;
    }
}

TEST(DDCSession, GetRetriesRejectedRepliesWithTheScheduledPauses) {
    const Bytes good = getReply(0x10, 50, 100);
    const Bytes bad = withBadChecksum(good);
    const struct {
        const char* name;
        std::vector<ScriptedTransport::Outcome> reads;
        std::variant<VCPReading, I2CError> expected;
        std::size_t attempts;
    } cases[] = {
        {"third reply good", {bad, bad, good}, VCPReading{0x10, false, 50, 100}, 3},
        {"three bad replies", {bad, bad, bad}, I2CError::transferFailed(), 3},
        {"refused code", {getReply(0x10, 0, 0, 1), getReply(0x10, 0, 0, 1), getReply(0x10, 0, 0, 1)},
         I2CError::transferFailed(), 3},
        {"reply to another code", {getReply(0x12, 1, 2), getReply(0x12, 1, 2), getReply(0x12, 1, 2)},
         I2CError::transferFailed(), 3},
        {"time-outs", {I2CError::timedOut(), I2CError::timedOut(), I2CError::timedOut()},
         I2CError::timedOut(), 3},
        {"time-out then good", {I2CError::timedOut(), good}, VCPReading{0x10, false, 50, 100}, 2},
        // The last attempt's error is the one reported.
        {"mixed", {I2CError::timedOut(), bad, I2CError::transferFailed()},
         I2CError::transferFailed(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.transport->reads.assign(c.reads.begin(), c.reads.end());
        // Stays empty when get throws, so an unexpected error makes the comparison with the wanted
        // reading fail.
        std::optional<VCPReading> reading;
        const auto error = thrownError<I2CError>([&] { reading = rig.session.get(0x10, 7); });
        if (const auto* want = std::get_if<VCPReading>(&c.expected)) {
            EXPECT_EQ(reading, *want);
        } else {
            EXPECT_EQ(error, std::get<I2CError>(c.expected));
        }
        // Each attempt repeats the whole exchange: request, reply delay, read.
        EXPECT_EQ(rig.transport->written(), std::vector<Bytes>(c.attempts, kGetBrightnessRequest));
        EXPECT_EQ(rig.transport->count(Kind::read), c.attempts);
        // Three attempts give 40, 30, 40, 60, 40 ms: the reply delay follows each write even if
        // the read then fails, and a backoff pause comes before each retry. The pauses array has
        // two entries, so a case may not expect more than 3 attempts.
        std::vector<Duration> sleeps{40ms};
        const Duration pauses[] = {30ms, 60ms};
        for (std::size_t i = 1; i < c.attempts; ++i) {
            sleeps.insert(sleeps.end(), {pauses[i - 1], 40ms});
        }
        EXPECT_EQ(rig.clock->sleeps(), sleeps);
        for (const auto& call : rig.transport->calls()) {
            EXPECT_EQ(call.displayID, 7u);
            if (call.kind == Kind::read) {
                EXPECT_EQ(call.count, 12u);
            }
        }
    }
}

TEST(DDCSession, UnreachableAndUnavailableEndAtOnce) {
    for (const auto& error : {I2CError::unreachable(), I2CError::serviceUnavailable()}) {
        SessionRig rig;
        // More errors are queued than the two calls should use, so a retry would take the next one
        // and push the write count above 2.
        rig.transport->writes = {error, error, error};
        EXPECT_EQ(thrownError<I2CError>([&] { rig.session.get(0x10, 1); }), error);
        EXPECT_EQ(thrownError<I2CError>([&] { rig.session.set(0x10, 5, 1); }), error);
        EXPECT_EQ(rig.transport->count(Kind::write), 2u);
        EXPECT_EQ(rig.transport->count(Kind::read), 0u);
        // A write that fails this way is followed by neither the reply delay nor a backoff pause.
        EXPECT_TRUE(rig.clock->sleeps().empty());
    }
}

TEST(DDCSession, SetReadsNothingAndRetriesFailedWrites) {
    SessionRig ok;
    ok.session.set(0x10, 0x1234, 3);
    // The value goes out high byte first, and the checksum is 0x6E ^ 0x51 ^ 0x84 ^ 0x03 ^ 0x10 ^
    // 0x12 ^ 0x34 = 0x8E.
    EXPECT_EQ(ok.transport->written(), (std::vector<Bytes>{{0x84, 0x03, 0x10, 0x12, 0x34, 0x8E}}));
    EXPECT_EQ(ok.transport->count(Kind::read), 0u);
    EXPECT_EQ(ok.clock->sleeps(), (std::vector<Duration>{40ms}));

    SessionRig stuck;
    stuck.transport->writes = {I2CError::timedOut(), I2CError::timedOut(), I2CError::timedOut()};
    EXPECT_EQ(thrownError<I2CError>([&] { stuck.session.set(0x10, 80, 3); }), I2CError::timedOut());
    EXPECT_EQ(stuck.transport->count(Kind::write), 3u);
    EXPECT_EQ(stuck.transport->count(Kind::read), 0u);
    // The 40 ms wait follows a write that succeeded, so three failed writes leave just the two
    // backoff pauses.
    EXPECT_EQ(stuck.clock->sleeps(), (std::vector<Duration>{30ms, 60ms}));
}

TEST(DDCSession, AStopRemovesThePausesButNotTheAttempts) {
    SessionRig rig;
    const Bytes bad = withBadChecksum(getReply(0x10, 1, 2));
    rig.transport->reads = {bad, bad, bad};
    std::stop_source stop;
    // The stop comes before the call, so the token is already stopped when the first attempt
    // begins.
    stop.request_stop();
    EXPECT_EQ(thrownError<I2CError>([&] { rig.session.get(0x10, 1, stop.get_token()); }),
              I2CError::transferFailed());
    EXPECT_EQ(rig.transport->count(Kind::write), 3u);
    EXPECT_EQ(rig.transport->count(Kind::read), 3u);
    // Zero covers the reply delays as well as the backoff pauses.
    EXPECT_EQ(rig.clock->elapsed(), Duration::zero());
}

TEST(DDCSession, CapabilityStringStopsAtTheEndMarkOrAWrongOffset) {
    const Bytes a(32, 'a'), b(32, 'b'), c(32, 'c');
    const struct {
        const char* name;
        std::vector<ScriptedTransport::Outcome> reads;
        // Text gathered before a failure is still returned; nullopt means that no text arrived at
        // all.
        std::optional<std::string> expected;
        // One entry per request, retries included. The next offset grows by the raw bytes
        // received: the four Latin-1 bytes lead to offset 4, although their converted text is five
        // bytes long. A time-out asks for the same offset again, up to three attempts, while a
        // wrong offset echo ends the collection without a retry.
        std::vector<std::uint16_t> offsetsAsked;
    } cases[] = {
        {"three fragments and the end",
         {fragmentReply(0, a), fragmentReply(32, b), fragmentReply(64, c), fragmentReply(96, {})},
         std::string(32, 'a') + std::string(32, 'b') + std::string(32, 'c'),
         {0, 32, 64, 96}},
        {"wrong offset echo", {fragmentReply(0, a), fragmentReply(0, a)}, std::string(32, 'a'),
         {0, 32}},
        {"a fragment retried", {fragmentReply(0, a), I2CError::timedOut(), fragmentReply(32, {})},
         std::string(32, 'a'), {0, 32, 32}},
        {"no first fragment",
         {I2CError::timedOut(), I2CError::transferFailed(), withBadChecksum(fragmentReply(0, a))},
         std::nullopt, {0, 0, 0}},
        {"empty at once", {fragmentReply(0, {})}, std::nullopt, {0}},
        {"later fragment lost",
         {fragmentReply(0, text("(vcp(10))")), I2CError::timedOut(), I2CError::timedOut(),
          I2CError::timedOut()},
         "(vcp(10))", {0, 9, 9, 9}},
        {"Latin-1", {fragmentReply(0, {'c', 'a', 'f', 0xE9}), fragmentReply(4, {})},
         "caf\xC3\xA9", {0, 4}},
        {"UTF-8 kept", {fragmentReply(0, {'c', 'a', 'f', 0xC3, 0xA9}), fragmentReply(5, {})},
         "caf\xC3\xA9", {0, 5}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        SessionRig rig;
        rig.transport->reads.assign(cs.reads.begin(), cs.reads.end());
        EXPECT_EQ(rig.session.capabilityString(2), cs.expected);
        std::vector<Bytes> requests;
        for (const auto offset : cs.offsetsAsked) {
            // The offset is sent high byte first, so 96 becomes 0x00, 0x60.
            requests.push_back(VCPPacket::frame(std::vector<std::uint8_t>{
                0xF3, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)}));
        }
        EXPECT_EQ(rig.transport->written(), requests);
        for (const auto& call : rig.transport->calls()) {
            if (call.kind == Kind::read) {
                EXPECT_EQ(call.count, 64u);
            }
        }
    }
}

TEST(DDCSession, CapabilityStringStopsAfter48FragmentsOr3Seconds) {
    // A display that never sends its end mark.
    const auto endless = [](const Bytes& request) -> ScriptedTransport::Outcome {
        // The length byte and 0xF3 come first in the frame, so the offset sits at indices 2 and 3.
        // Echoing it correctly leaves the session's own limits as the only thing that can end the
        // loop.
        const auto offset = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
        return fragmentReply(offset, Bytes(32, 'x'));
    };

    SessionRig quick;
    quick.transport->answer = endless;
    // 48 fragments at 40 ms take 1.92 s, so the fragment limit is reached before the 3 second
    // limit.
    EXPECT_EQ(quick.session.capabilityString(1), std::string(48 * 32, 'x'));
    EXPECT_EQ(quick.transport->count(Kind::write), 48u);

    // At 140 ms a fragment, fragments start at 0, 140, ... 2940 ms: 22 of them.
    SessionRig slow;
    slow.transport->answer = endless;
    // The read adds 100 ms to the 40 ms reply delay. The raw pointer stays valid because slow
    // holds the clock for the rest of the test.
    slow.transport->onRead = [clock = slow.clock.get()] { clock->advance(100ms); };
    // A 23rd fragment would start at 22 * 140 = 3080 ms, past the limit. The text collected until
    // then is returned, not an error.
    EXPECT_EQ(slow.session.capabilityString(1), std::string(22 * 32, 'x'));
    EXPECT_EQ(slow.transport->count(Kind::write), 22u);
}
