#pragma once

// A transport that answers from a script, for the session's tests. It
// records every call and is safe to use from several threads.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "CoreTypes/Support/Clock.hpp"
#include "DDCKit/Transport/I2CError.hpp"
#include "DDCKit/Transport/I2CTransport.hpp"

namespace norvane::DDCKit::testing {

using Bytes = std::vector<std::uint8_t>;

/// A reply as a display sends it: source address, length, payload, checksum.
inline Bytes displayReply(const Bytes& payload) {
    Bytes out{0x6E, static_cast<std::uint8_t>(0x80 | payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    std::uint8_t sum = 0x50;
    for (const auto b : out) {
        sum ^= b;
    }
    out.push_back(sum);
    return out;
}

inline Bytes getReply(std::uint8_t code, std::uint16_t current, std::uint16_t maximum,
                      std::uint8_t result = 0) {
    return displayReply({0x02, result, code, 0x00, static_cast<std::uint8_t>(maximum >> 8),
                         static_cast<std::uint8_t>(maximum), static_cast<std::uint8_t>(current >> 8),
                         static_cast<std::uint8_t>(current)});
}

inline Bytes withBadChecksum(Bytes reply) {
    reply.back() ^= 0xFF;
    return reply;
}

inline Bytes fragmentReply(std::uint16_t offset, const Bytes& data) {
    Bytes payload{0xE3, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)};
    payload.insert(payload.end(), data.begin(), data.end());
    return displayReply(payload);
}

class ScriptedTransport final : public I2CTransport {
public:
    using Outcome = std::variant<Bytes, I2CError>;

    struct Call {
        enum class Kind { probe, write, read } kind;
        std::uint32_t displayID = 0;
        Bytes written{};
        std::size_t count = 0;
    };

    // MARK: Script (set before use)

    std::optional<I2CError> probeFailure;
    /// Outcomes of the next writes in turn; success once used up.
    std::deque<std::optional<I2CError>> writes;
    /// Outcomes of the next reads in turn; then `answer`, or a time-out.
    std::deque<Outcome> reads;
    /// Answers a read from the last request written to that display (set
    /// before use; called under the transport's lock).
    std::function<Outcome(const Bytes& request)> answer;
    /// Runs on every read, before it answers (to let bus time pass).
    std::function<void()> onRead;

    // MARK: Record

    [[nodiscard]] std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    [[nodiscard]] std::size_t count(Call::Kind kind) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& c : calls_) {
            n += c.kind == kind ? 1 : 0;
        }
        return n;
    }
    [[nodiscard]] std::vector<Bytes> written() const {
        std::vector<Bytes> out;
        for (const auto& c : calls()) {
            if (c.kind == Call::Kind::write) {
                out.push_back(c.written);
            }
        }
        return out;
    }

    // MARK: I2CTransport

    void probeChannel(std::uint32_t displayID) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({Call::Kind::probe, displayID});
        if (probeFailure) {
            throw *probeFailure;
        }
    }

    void write(std::span<const std::uint8_t> bytes, std::uint32_t displayID) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({Call::Kind::write, displayID, Bytes(bytes.begin(), bytes.end())});
        lastRequest_[displayID] = calls_.back().written;
        if (!writes.empty()) {
            const auto outcome = writes.front();
            writes.pop_front();
            if (outcome) {
                throw *outcome;
            }
        }
    }

    std::vector<std::uint8_t> read(std::size_t count, std::uint32_t displayID) override {
        if (onRead) {
            onRead();
        }
        Outcome outcome = I2CError::timedOut();
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({Call::Kind::read, displayID, {}, count});
            if (!reads.empty()) {
                outcome = reads.front();
                reads.pop_front();
            } else if (answer) {
                outcome = answer(lastRequest_[displayID]);
            }
        }
        if (const auto* error = std::get_if<I2CError>(&outcome)) {
            throw *error;
        }
        auto bytes = std::get<Bytes>(outcome);
        bytes.resize(count, 0x00);
        return bytes;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::uint32_t, Bytes> lastRequest_;
};

/// A clock that jumps to every deadline and remembers each sleep that
/// actually waited.
class RecordingClock final : public CoreTypes::Clock {
public:
    [[nodiscard]] Instant now() const override { return inner_.now(); }
    bool sleepUntil(Instant deadline, std::stop_token stop) override {
        if (!stop.stop_requested()) {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(deadline - inner_.now());
        }
        return inner_.sleepUntil(deadline, std::move(stop));
    }
    CoreTypes::ScheduledTask schedule(Instant deadline, std::function<void()> task) override {
        return inner_.schedule(deadline, std::move(task));
    }

    void advance(CoreTypes::Duration d) { inner_.advance(d); }
    [[nodiscard]] CoreTypes::Duration elapsed() const { return inner_.elapsed(); }
    [[nodiscard]] std::vector<CoreTypes::Duration> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    CoreTypes::ManualClock inner_{/*autoAdvance=*/true};
    mutable std::mutex mutex_;
    std::vector<CoreTypes::Duration> sleeps_;
};

}  // namespace norvane::DDCKit::testing
