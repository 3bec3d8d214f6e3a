#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/CaptureSink.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Logging/StderrSink.hpp"
#include "TempFolder.hpp"
#include "TestSupport/Locales.hpp"

using namespace norvane::CoreTypes;
using norvane::testing::ScopedEnv;
using norvane::testing::TempFolder;

TEST(Log, RendersPrintfArgumentsAndDropsPrivacyMarkers) {
    ScopedLogCapture capture;
    const Logger& log = Log::display();
    int untouched = 7;
    log.info("mode %{public}s at %{private}ld Hz", "1920x1080", 60L);
    log.info("display %{public}@ id %{public, uppercase}u", "DELL U2720Q", 3u);
    log.info("%{public}08.3f|%-4d|%x", 2.5, 7, 255);
    log.info("100%% done, literal %%{public}s");
    log.info("unknown %{public}k, lone %");
    log.info("unclosed %{public s");
    log.info("no write %n here", &untouched);
    log.message(LogLevel::info, "verbatim 100%s %{public}d");
    const std::string longArg(2000, 'x');
    log.info("long %s!", longArg.c_str());

    const auto messages = capture->messages();
    ASSERT_EQ(messages.size(), 9u);
    EXPECT_EQ(messages[0], "mode 1920x1080 at 60 Hz");
    EXPECT_EQ(messages[1], "display DELL U2720Q id 3");
    EXPECT_EQ(messages[2], "0002.500|7   |ff");
    EXPECT_EQ(messages[3], "100% done, literal %{public}s");
    EXPECT_EQ(messages[4], "unknown %{public}k, lone %");
    EXPECT_EQ(messages[5], "unclosed %{public s");
    EXPECT_TRUE(messages[6].starts_with("no write ")) << messages[6];
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(messages[7], "verbatim 100%s %{public}d");
    EXPECT_EQ(messages[8], "long " + longArg + "!");
}

// The toolkit sets the C library's locale from the person's environment,
// while a log line is read by machines: its numbers are written alike in
// every locale, and the process keeps the locale it had.
TEST(Log, FloatConversionsWriteADecimalPointInEveryLocale) {
    const TempFolder folder(norvane::testing::colonFree);
    norvane::testing::inEachNumberLocale(folder.path(), [](const std::string&) {
        ScopedLogCapture capture;
        const std::string half = norvane::testing::printed("%.1f", 0.5);
        Log::display().info("%{public}08.3f Hz, %g, %.2e, %a", 59.94, 0.25, 1.5, 0.5);
        EXPECT_EQ(capture->messages(),
                  std::vector<std::string>{"0059.940 Hz, 0.25, 1.50e+00, 0x1p-1"});
        EXPECT_EQ(norvane::testing::printed("%.1f", 0.5), half);
    });
}

TEST(Log, EachLoggerHasItsCategoryAndEachCallItsLevel) {
    ScopedLogCapture capture;
    const std::vector<std::pair<const Logger*, std::string>> loggers = {
        {&Log::display(), "display"},
        {&Log::virtualDisplay(), "virtualDisplay"},
        {&Log::ddc(), "ddc"},
        {&Log::catalog(), "catalog"},
        {&Log::persistence(), "persistence"},
        {&Log::engine(), "engine"},
        {&Log::automation(), "automation"},
        {&Log::ui(), "ui"},
        {&Log::diagnostics(), "diagnostics"},
        {&Log::app(), "app"},
    };
    for (const auto& [logger, category] : loggers) {
        logger->log("hello %s", category.c_str());
    }
    for (const auto& entry : capture->entries()) {
        EXPECT_EQ(entry.subsystem, AppIdentity::logSubsystem);
        EXPECT_EQ(entry.pid, ::getpid());
        EXPECT_FALSE(entry.process.empty());
    }
    std::vector<CapturedLine> expected;
    for (const auto& [_, category] : loggers) {
        expected.push_back({category, LogLevel::defaultLevel, "hello " + category});
    }
    EXPECT_EQ(capture->lines(), expected);

    capture->clear();
    const Logger& engine = Log::engine();
    engine.debug("d");
    engine.info("i");
    engine.log("n");
    engine.error("e %d", 1);
    engine.fault("f");
    engine.write(LogLevel::error, "w");
    engine.invariantBreach("plan has %d mains", 2);
    EXPECT_EQ(capture->lines("engine"),
              (std::vector<CapturedLine>{
                  {"engine", LogLevel::debug, "d"},
                  {"engine", LogLevel::info, "i"},
                  {"engine", LogLevel::defaultLevel, "n"},
                  {"engine", LogLevel::error, "e 1"},
                  {"engine", LogLevel::fault, "f"},
                  {"engine", LogLevel::error, "w"},
                  {"engine", LogLevel::fault, "invariant: plan has 2 mains"},
              }));
    EXPECT_TRUE(capture->contains("engine", LogLevel::fault, "invariant: plan has 2 mains"));
    EXPECT_EQ(capture->messages("engine", LogLevel::error), (std::vector<std::string>{"e 1", "w"}));
}

TEST(Log, SinksReceiveOnlyWhileInstalled) {
    ScopedEnv env("NORVANE_LOG_STDERR", "0");
    Log::applyEnvironment();
    const auto sink = std::make_shared<CaptureSink>();
    {
        ScopedLogSink installed(sink);
        Log::addSink(sink);  // twice is once
        EXPECT_TRUE(Logger::isEnabled());
        Log::app().info("inside");
    }
    EXPECT_FALSE(Logger::isEnabled());
    Log::app().info("outside");
    EXPECT_EQ(sink->messages(), std::vector<std::string>{"inside"});
}

TEST(Log, DatesComeFromTheInstalledWallClock) {
    ScopedLogCapture capture;
    Log::setWallClock(std::make_shared<ManualWallClock>(Date{1234.5}));
    Log::ui().info("stamped");
    Log::setWallClock(nullptr);
    const auto entries = capture->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].date, Date{1234.5});
}

TEST(Log, LoggersAreMadeOnceUnderConcurrentFirstUse) {
    constexpr int kThreads = 8;
    std::vector<const Logger*> seen(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&seen, i] { seen[i] = &Log::diagnostics(); });
        }
    }
    EXPECT_EQ(std::set<const Logger*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0]->category(), "diagnostics");
}

TEST(StderrSink, FollowsTheEnvironmentSwitch) {
    for (const auto& [value, expected] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {"1", true}, {"0", false}, {"", false}, {"true", false}, {std::nullopt, false}}) {
        ScopedEnv env("NORVANE_LOG_STDERR", value);
        EXPECT_EQ(StderrSink::requestedByEnvironment(), expected) << value.value_or("(unset)");
    }

    TempFolder folder;
    const auto path = folder.path() / "stderr.txt";
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    {
        ScopedEnv on("NORVANE_LOG_STDERR", "1");
        Log::applyEnvironment();
        Log::ddc().error("shown %d", 1);
    }
    {
        ScopedEnv off("NORVANE_LOG_STDERR", "0");
        Log::applyEnvironment();
        Log::ddc().error("hidden");
    }
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(file);

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string written = text.str();
    EXPECT_NE(written.find(" ddc error: shown 1\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("hidden"), std::string::npos) << written;
}

TEST(StderrSink, LineFormat) {
    const LogEntry entry{.date = Date{0.25},
                         .subsystem = "net.norvane",
                         .category = "display",
                         .level = LogLevel::fault,
                         .process = "norvaned",
                         .pid = 42,
                         .message = "two\nlines"};
    EXPECT_EQ(StderrSink::format(entry),
              "2001-01-01 00:00:00.250 norvaned[42] display fault: two\nlines\n");
}

/// A line of the sink tests, as norvaned logs it.
LogEntry sinkEntry(const std::string& message) {
    return LogEntry{.date = Date{0.25},
                    .subsystem = "net.norvane",
                    .category = "display",
                    .level = LogLevel::info,
                    .process = "norvaned",
                    .pid = 42,
                    .message = message};
}

/// A stream whose reading end the test holds and reads only when it says
/// so: a pipe, or a terminal in raw mode (so that what is read is what was
/// written, without a carriage return put before each line feed).
class UnreadStream {
public:
    enum class Kind { pipe, terminal };

    explicit UnreadStream(Kind kind) {
        if (kind == Kind::pipe) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) == 0) {
                reading_ = ends[0];
                writing_ = ends[1];
            }
        } else {
            reading_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            char name[128];
            termios raw{};
            if (reading_ < 0 || ::grantpt(reading_) != 0 || ::unlockpt(reading_) != 0 ||
                ::ptsname_r(reading_, name, sizeof name) != 0 ||
                (writing_ = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 ||
                ::tcgetattr(writing_, &raw) != 0) {
                return;
            }
            ::cfmakeraw(&raw);
            ::tcsetattr(writing_, TCSANOW, &raw);
        }
        if (reading_ >= 0) {
            ::fcntl(reading_, F_SETFL, O_NONBLOCK);
        }
    }
    ~UnreadStream() {
        for (const int fd : {reading_, writing_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    UnreadStream(const UnreadStream&) = delete;
    UnreadStream& operator=(const UnreadStream&) = delete;

    [[nodiscard]] bool opened() const { return reading_ >= 0 && writing_ >= 0; }
    [[nodiscard]] int writingEnd() const { return writing_; }

    /// Writes to the stream until it takes no more, the writing end left
    /// blocking as it was; the bytes written.
    std::size_t fill() const {
        const int flags = ::fcntl(writing_, F_GETFL);
        ::fcntl(writing_, F_SETFL, flags | O_NONBLOCK);
        const std::string block(64, '.');
        std::size_t filled = 0;
        ssize_t n = 0;
        while ((n = ::write(writing_, block.data(), block.size())) > 0) {
            filled += static_cast<std::size_t>(n);
        }
        ::fcntl(writing_, F_SETFL, flags);
        return filled;
    }

    /// Everything that can be read now, or its first `atMost` bytes.
    std::string read(std::size_t atMost = SIZE_MAX) const {
        std::string text;
        char buffer[65536];
        ssize_t n = 0;
        while (text.size() < atMost &&
               (n = ::read(reading_, buffer, std::min(sizeof buffer, atMost - text.size()))) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int reading_ = -1;
    int writing_ = -1;
};

// Threads log into a pipe or terminal that nobody reads until every line was
// written, through a description of the sink's own or, where that is
// refused, through the shared one: none waits on the full stream, every line
// arrives whole and in its thread's order or is counted, and the count goes
// out once the stream takes lines again.
TEST(StderrSink, DropsWhatAFullStreamCannotTakeAndSaysSoOnceItCan) {
    using Kind = UnreadStream::Kind;
    using Own = StderrSink::OwnDescription;
    struct Case {
        std::string name;
        Kind kind;
        Own own;
        std::size_t padding;  // beyond PIPE_BUF the sink's own way can cut a line off
    };
    std::vector<Case> cases;
    for (const Kind kind : {Kind::pipe, Kind::terminal}) {
        for (const Own own : {Own::tried, Own::refused}) {
            for (const std::size_t padding : {100, 10'000}) {
                cases.push_back(
                    {std::string(kind == Kind::pipe ? "pipe" : "terminal") +
                         (own == Own::tried ? ", own description" : ", own description refused") +
                         (padding > 100 ? ", lines longer than PIPE_BUF" : ", short lines"),
                     kind, own, padding});
            }
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UnreadStream stream(c.kind);
        if (!stream.opened()) {
            ASSERT_EQ(c.kind, Kind::terminal) << "no pipe";
            std::printf("[ skipped  ] %s: no terminal here\n", c.name.c_str());
            continue;
        }
        const auto lineOf = [&](int thread, int n) {
            return "thread " + std::to_string(thread) + " line " + std::to_string(n) + ' ' +
                   std::string(c.padding, '.') + '|';
        };

        constexpr int kThreads = 4;
        constexpr int kLines = 400;
        // Where the sink's thread writes, the stream is full from the start:
        // else that thread, coming back late on a loaded machine, can find
        // the stream with room and the writers long done.
        const std::size_t filled = c.own == Own::refused ? stream.fill() : 0;
        StderrSink sink(stream.writingEnd(), c.own);
        // All that was read from the stream.
        std::string text;
        std::atomic<int> finished{0};
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int n = 0; n < kLines; ++n) {
                        sink.write(sinkEntry(lineOf(t, n)));
                    }
                    ++finished;
                });
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (finished < kThreads && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(finished, kThreads) << "writers wait on the full stream";
            // Let writers that wait go, so that the test ends.
            while (finished < kThreads) {
                text += stream.read();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }

        // Reads until `done` holds; false after half a minute.
        const auto readUntil = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (;;) {
                text += stream.read();
                if (done()) {
                    return true;
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        if (c.own == Own::refused) {
            EXPECT_FALSE(sink.flush(std::chrono::milliseconds(0))) << "the stream never filled";
        }
        // The stream reads again: what the sink still holds goes out, then
        // the next line, after the count, on a line of its own.
        ASSERT_TRUE(readUntil([&] { return sink.flush(std::chrono::milliseconds(5)); }))
            << "queued lines never reached the stream";
        const LogEntry next = sinkEntry("after");
        sink.write(next);
        ASSERT_TRUE(readUntil([&] { return text.ends_with(StderrSink::format(next)); }))
            << text.substr(text.size() - std::min<std::size_t>(text.size(), 300));

        std::vector<std::string> lines;
        for (std::size_t at = filled; at < text.size();) {
            const std::size_t end = text.find('\n', at) + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
        lines.pop_back();
        // The number a count of dropped lines tells, or none for another line.
        const std::string stamp = "2001-01-01 00:00:00.250 norvaned[42] display error: ";
        const auto countIn = [&](const std::string& line) -> std::optional<std::uint64_t> {
            const std::size_t digits = line.find_first_not_of("0123456789", stamp.size());
            if (!line.starts_with(stamp) || digits == stamp.size() || digits == std::string::npos) {
                return std::nullopt;
            }
            const std::string rest = line.substr(digits);
            if (rest != " log lines dropped: standard error was full\n" &&
                rest != " log line dropped: standard error was full\n") {
                return std::nullopt;
            }
            return std::stoull(line.substr(stamp.size(), digits - stamp.size()));
        };
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(countIn(lines.back())) << "no count before the next line: " << lines.back();

        std::set<std::string> expected;
        for (int t = 0; t < kThreads; ++t) {
            for (int n = 0; n < kLines; ++n) {
                expected.insert(StderrSink::format(sinkEntry(lineOf(t, n))));
            }
        }
        std::uint64_t dropped = 0;
        std::size_t whole = 0;
        std::vector<int> lastOf(kThreads, -1);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (expected.count(line) == 1) {
                ++whole;
                const int t = std::stoi(line.substr(line.find("thread ") + 7));
                const int n = std::stoi(line.substr(line.find(" line ") + 6));
                EXPECT_GT(n, lastOf[static_cast<std::size_t>(t)]) << "out of order: " << line;
                lastOf[static_cast<std::size_t>(t)] = n;
            } else if (const auto count = countIn(line)) {
                dropped += *count;
            } else {
                // Only the sink's own non-blocking way cuts a line off, as
                // the stream fills; it is ended before the count that
                // counts it.
                const std::string cut = line.substr(0, line.size() - 1);
                const auto from = expected.lower_bound(cut);
                EXPECT_TRUE(c.own == Own::tried && i + 1 < lines.size() && countIn(lines[i + 1]) &&
                            from != expected.end() && from->starts_with(cut))
                    << "not a whole line: " << line.substr(0, 200);
            }
        }
        ASSERT_LT(whole, expected.size()) << "the stream never filled";
        EXPECT_EQ(dropped + whole, expected.size());

        // Said once.
        const std::size_t before = text.size();
        sink.write(next);
        readUntil([&] { return text.size() >= before + StderrSink::format(next).size(); });
        EXPECT_EQ(text.substr(before), StderrSink::format(next));
    }
}

// A line the process ends on waits in the queue for the sink's writer. On a
// loaded machine that thread may not run for a while, which is no stall of
// the stream: the flush waits for it to come, and only then counts its moment.
// Here the writer runs at idle priority on the core of a busy thread, which
// leaves it a slice now and then, far apart.
TEST(StderrSink, AFlushWaitsForAWriterThatHasNotYetRun) {
    const UnreadStream stream(UnreadStream::Kind::pipe);
    ASSERT_TRUE(stream.opened());
    const int core = ::sched_getcpu();
    ASSERT_GE(core, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    std::jthread hog([&](const std::stop_token& stop) {
        ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
        while (!stop.stop_requested()) {
        }
    });
    // The writer takes the affinity and policy of the thread that makes the
    // sink; this thread keeps its own.
    std::unique_ptr<StderrSink> sink;
    std::jthread([&] {
        ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
        const sched_param none{};
        ASSERT_EQ(::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none), 0);
        sink =
            std::make_unique<StderrSink>(stream.writingEnd(), StderrSink::OwnDescription::refused);
    }).join();
    ASSERT_TRUE(sink);
    std::string text;
    const LogEntry entry = sinkEntry("why the app ends");
    for (int n = 0; n < 5; ++n) {
        sink->write(entry);
        EXPECT_TRUE(sink->flush(std::chrono::milliseconds(1))) << "line " << n;
        text += stream.read();
    }
    hog.request_stop();
    std::string expected;
    for (int n = 0; n < 5; ++n) {
        expected += StderrSink::format(entry);
    }
    EXPECT_EQ(text, expected);
}

// A slow stream, read a line's worth now and then, keeps the sink's writer
// in its lines for long. That is no stall: a flush gives a stream that still
// moves its time from the call, however long the writer had written before
// it. Here the pipe is full before the writer comes to the lines, is read a
// little at a time for longer than the flush's time, then at once; a loaded
// machine only makes the trickle slower.
TEST(StderrSink, AFlushGivesASlowStreamItsTimeFromTheCall) {
    const UnreadStream stream(UnreadStream::Kind::pipe);
    ASSERT_TRUE(stream.opened());
    ASSERT_GT(::fcntl(stream.writingEnd(), F_SETPIPE_SZ, 4096), 0);
    constexpr std::size_t kTrickle = 128;
    constexpr auto kTick = std::chrono::milliseconds(10);
    constexpr auto kWithin = std::chrono::seconds(1);

    std::string expected(stream.fill(), '.');
    StderrSink sink(stream.writingEnd(), StderrSink::OwnDescription::refused);
    for (int n = 0; expected.size() < 30'000; ++n) {
        const LogEntry entry = sinkEntry("line " + std::to_string(n) + ' ' + std::string(60, '.'));
        ASSERT_LE(StderrSink::format(entry).size(), kTrickle);
        sink.write(entry);
        expected += StderrSink::format(entry);
    }
    ASSERT_LT(expected.size(), StderrSink::kQueueCapacity);

    // A line's worth a tick, so the writer moves on a line at a time; at
    // most a tick's worth for each tick that passed, so much is left.
    std::string text;
    const auto trickleUntil =
        std::chrono::steady_clock::now() + kWithin + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < trickleUntil) {
        text += stream.read(kTrickle);
        std::this_thread::sleep_for(kTick);
    }
    ASSERT_LT(text.size() + 4096, expected.size()) << "the writer had little left";

    const LogEntry last = sinkEntry("why the app ends");
    sink.write(last);
    expected += StderrSink::format(last);
    std::jthread reader([&](const std::stop_token& stop) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!stop.stop_requested() && text.size() < expected.size() &&
               std::chrono::steady_clock::now() < deadline) {
            text += stream.read();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_TRUE(sink.flush(kWithin)) << "the flush gave up on a stream that takes bytes";
    reader.join();
    EXPECT_EQ(text, expected);
}

// A stream that took nothing in the flush's time before the call stalls: the
// flush gives up on it at once, so that where each of many lines is flushed
// (every message Qt may end the app on), or the process ends, a stream that
// nobody reads holds up nothing. What was written still goes out once the
// stream is read again.
TEST(StderrSink, AFlushGivesUpAtOnceOnAStreamThatStalls) {
    const UnreadStream stream(UnreadStream::Kind::pipe);
    ASSERT_TRUE(stream.opened());
    constexpr auto kWithin = std::chrono::seconds(1);
    std::string expected(stream.fill(), '.');
    StderrSink sink(stream.writingEnd(), StderrSink::OwnDescription::refused);
    const LogEntry entry = sinkEntry("a message Qt may end the app on");
    sink.write(entry);
    expected += StderrSink::format(entry);
    // The writer comes to the line and waits on the full stream, then waits
    // there for the flush's time.
    EXPECT_FALSE(sink.flush(std::chrono::milliseconds(0)));
    EXPECT_FALSE(sink.flush(kWithin));

    for (int n = 0; n < 3; ++n) {
        sink.write(entry);
        expected += StderrSink::format(entry);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(sink.flush(kWithin));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kWithin) << "line " << n;
    }

    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        text += stream.read();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(sink.flush(kWithin));
}

// A line the stream took all of but its line feed is ended by the next text,
// not counted as dropped.
TEST(StderrSink, ALineCutOffOnlyBeforeItsLineFeedIsNotCountedAsDropped) {
    const UnreadStream stream(UnreadStream::Kind::pipe);
    ASSERT_TRUE(stream.opened());
    // An empty pipe takes a long write up to its capacity, in pages.
    const int capacity = ::fcntl(stream.writingEnd(), F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    LogEntry entry = sinkEntry("");
    const std::size_t frame = StderrSink::format(entry).size();
    entry.message = std::string(static_cast<std::size_t>(capacity) + 1 - frame, 'x');
    const std::string line = StderrSink::format(entry);
    ASSERT_EQ(line.size(), static_cast<std::size_t>(capacity) + 1);
    StderrSink sink(stream.writingEnd());
    sink.write(entry);
    std::string text = stream.read();
    ASSERT_EQ(text.size(), static_cast<std::size_t>(capacity));
    entry.message = "after";
    sink.write(entry);
    text += stream.read();
    EXPECT_EQ(text, line + StderrSink::format(entry));
}
