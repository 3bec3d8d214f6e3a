#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Persistence/ConfigBackupStore.hpp"
#include "Persistence/ConfigStore.hpp"
#include "Persistence/WireConfig.hpp"
#include "PersistenceHelpers/SaveLoopConfigs.hpp"
#include "PersistenceTestSupport.hpp"

extern char** environ;

using namespace norvane::CoreTypes;
using namespace norvane::Persistence;
using namespace norvane::Persistence::testing;
namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitised child takes a large part of a second just to start, and the
// sanitisers add nothing to what the kills show: a few dozen do there.
constexpr long kDefaultKills = 40;
#else
constexpr long kDefaultKills = 300;
#endif

long envNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

/// A helper program built beside this one (a save or backup loop), running
/// with its acknowledgements on a pipe.
class SaveLoop {
public:
    SaveLoop(const fs::path& folder, std::int64_t firstTag)
        : SaveLoop("config_save_loop", {folder.string(), std::to_string(firstTag)}) {}

    SaveLoop(const std::string& name, std::vector<std::string> arguments) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
        std::vector<char*> argv{program.data()};
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int result =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        acks_ = fds[0];
        if (result != 0) {
            ::close(acks_);
            throw std::runtime_error("could not start " + program);
        }
    }
    ~SaveLoop() {
        if (pid_ > 0) {
            kill();
        }
        ::close(acks_);
    }
    SaveLoop(const SaveLoop&) = delete;
    SaveLoop& operator=(const SaveLoop&) = delete;

    /// The next tag the loop reports saved; nothing once it is gone.
    std::optional<std::int64_t> nextAck() {
        std::int64_t tag = 0;
        auto* bytes = reinterpret_cast<char*>(&tag);
        std::size_t got = 0;
        while (got < sizeof tag) {
            const ssize_t n = ::read(acks_, bytes + got, sizeof tag - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                return std::nullopt;
            }
        }
        return tag;
    }

    /// All it wrote until it ended.
    std::string rest() {
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = ::read(acks_, buffer, sizeof buffer)) != 0;) {
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
            } else if (errno != EINTR) {
                break;
            }
        }
        return text;
    }

    /// Waits for it to end and returns its exit status; -1 unless it exited.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// Kills it and returns whether SIGKILL is what ended it.
    bool kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int acks_ = -1;
};

/// How long one of `loop`'s steps takes, from the next few acknowledgements;
/// nothing when the loop ended first. `last` takes the last tag acknowledged.
std::optional<long> microsecondsPerStep(SaveLoop& loop, std::optional<std::int64_t>& last) {
    constexpr int kSteps = 4;
    const auto from = std::chrono::steady_clock::now();
    for (int k = 0; k < kSteps; ++k) {
        last = loop.nextAck();
        if (!last) {
            return std::nullopt;
        }
    }
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - from)
                                 .count() /
                             kSteps);
}

/// Spins (rather than sleeps: the point is a kill at a random real moment)
/// for up to `range` microseconds.
void spinUpTo(long range, std::mt19937& random) {
    std::uniform_int_distribution<long> micros(0, range);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros(random));
    while (std::chrono::steady_clock::now() < until) {
    }
}

/// Which tag `config` is, among `candidates`.
std::optional<std::int64_t> tagOf(const Config& config,
                                  std::initializer_list<std::optional<std::int64_t>> candidates) {
    for (const auto& tag : candidates) {
        if (tag && saveLoopConfig(*tag) == config) {
            return tag;
        }
    }
    return std::nullopt;
}

}  // namespace

// A process killed in the middle of saving leaves either the configuration
// before that save or the one it was writing, and a backup that is a
// configuration too. NORVANE_CRASH_ITERATIONS sets how many kills (300 by
// default, fewer in sanitised builds); NORVANE_CRASH_SEED repeats a run.
TEST(CrashSafety, KilledSavesLeaveTheOldOrTheNewConfiguration) {
    const long iterations = envNumber("NORVANE_CRASH_ITERATIONS", kDefaultKills);
    const auto seed =
        static_cast<unsigned>(envNumber("NORVANE_CRASH_SEED", std::random_device{}()));
    std::mt19937 random(seed);
    // Kills land up to about one and a half saves after a completed save, so
    // that every step of a save gets hit; the length of a save is measured
    // on the first run unless NORVANE_CRASH_SPIN_US gives the range.
    long spinRange = envNumber("NORVANE_CRASH_SPIN_US", 0);
    SCOPED_TRACE("NORVANE_CRASH_SEED=" + std::to_string(seed));

    TempFolder temp;
    const fs::path folder = temp.path() / "Norvane";
    std::optional<std::int64_t> onDisk;  // the tag of the current file
    std::int64_t nextTag = 0;
    int killedMidWrite = 0, newerThanAcknowledged = 0, backupIsCurrent = 0;
    const auto start = std::chrono::steady_clock::now();

    for (long i = 0; i < iterations; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        const std::size_t leftoversBefore = namesIn(folder).size();
        std::optional<std::int64_t> acknowledged;
        {
            SaveLoop loop(folder, nextTag);
            // Each kill interrupts a save after a completed one.
            acknowledged = loop.nextAck();
            ASSERT_TRUE(acknowledged) << "the save loop ended by itself";
            if (spinRange <= 0) {
                const auto perSave = microsecondsPerStep(loop, acknowledged);
                ASSERT_TRUE(perSave) << "the save loop ended by itself";
                // Capped, so that one slow start cannot stretch the whole run.
                spinRange = std::min<long>(50'000, *perSave * 3 / 2);
            }
            spinUpTo(spinRange, random);
            ASSERT_TRUE(loop.kill());
            while (const auto tag = loop.nextAck()) {
                acknowledged = tag;
            }
        }
        const std::int64_t n = *acknowledged;
        const auto before = [&](std::int64_t tag) {
            return tag == nextTag ? onDisk : std::optional<std::int64_t>(tag - 1);
        };

        ConfigStore store(folder);
        const ConfigLoadOutcome outcome = store.load();
        ASSERT_FALSE(outcome.recoveryNote) << *outcome.recoveryNote;
        const auto current = tagOf(outcome.config, {n, n + 1});
        ASSERT_TRUE(current) << "the current file is neither save " << n << " nor " << n + 1;

        const fs::path backupFile = folder / "config.json.bak";
        if (fs::exists(backupFile)) {
            const auto backup =
                tagOf(WireConfig::decodeFile(readText(backupFile)), {before(*current), *current});
            ASSERT_TRUE(backup) << "the backup is not the file before save " << *current;
            backupIsCurrent += *backup == *current ? 1 : 0;
        } else {
            ASSERT_FALSE(before(*current)) << "the backup is missing";
        }

        newerThanAcknowledged += *current == n + 1 ? 1 : 0;
        killedMidWrite += namesIn(folder).size() > leftoversBefore ? 1 : 0;
        onDisk = current;
        nextTag = *current + 1;
    }

    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ crash    ] " << iterations << " kills in " << seconds << " s (kills up to "
              << spinRange << " us after a save); " << killedMidWrite << " left a temporary file, "
              << backupIsCurrent << " came between rotation and rename, " << newerThanAcknowledged
              << " after the rename but before the report\n";
}

// A take killed at any moment leaves at most its hidden file, never a
// backup that is not whole; the first take or listing of the next launch
// removes it. Random kills, then one while a take's hidden file is certainly
// there, then a launch that lists. NORVANE_CRASH_ITERATIONS and
// NORVANE_CRASH_SEED as above; a third as many kills by default.
TEST(CrashSafety, KilledBackupsLeaveNoHiddenFileAfterTheNextLaunch) {
    const long iterations = envNumber("NORVANE_CRASH_ITERATIONS", kDefaultKills) / 3;
    const auto seed =
        static_cast<unsigned>(envNumber("NORVANE_CRASH_SEED", std::random_device{}()));
    std::mt19937 random(seed);
    SCOPED_TRACE("NORVANE_CRASH_SEED=" + std::to_string(seed));

    TempFolder temp;
    const fs::path folder = temp.path() / "Backups";
    const auto hidden = [&] {
        const auto names = namesIn(folder);
        return std::count_if(names.begin(), names.end(), [](const std::string& name) {
            return name.starts_with(ConfigBackupStore::temporaryPrefix);
        });
    };
    std::int64_t nextTag = 0;
    long spinRange = envNumber("NORVANE_CRASH_SPIN_US", 0);
    int leftHidden = 0;
    for (long i = 0; i < iterations; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        SaveLoop loop("config_backup_loop", {folder.string(), std::to_string(nextTag)});
        std::optional<std::int64_t> acknowledged = loop.nextAck();
        ASSERT_TRUE(acknowledged) << "the backup loop ended by itself";
        if (spinRange <= 0) {
            const auto perTake = microsecondsPerStep(loop, acknowledged);
            ASSERT_TRUE(perTake) << "the backup loop ended by itself";
            spinRange = std::min<long>(50'000, *perTake * 3 / 2);
        }
        spinUpTo(spinRange, random);
        ASSERT_TRUE(loop.kill());
        while (const auto tag = loop.nextAck()) {
            acknowledged = tag;
        }
        // The take cut short may have named its backup already.
        nextTag = *acknowledged + 2;
        leftHidden += hidden() > 0 ? 1 : 0;
    }
    {
        SaveLoop stalled("config_backup_loop", {folder.string(), std::to_string(nextTag), "stall"});
        ASSERT_EQ(stalled.nextAck(), nextTag);
        ASSERT_TRUE(stalled.kill());
    }
    ASSERT_EQ(hidden(), 1) << "the stalled take's hidden file";

    SaveLoop launch("config_backup_loop", {folder.string(), "list"});
    const std::string listed = launch.rest();
    ASSERT_EQ(launch.wait(), 0);

    EXPECT_EQ(hidden(), 0);
    // Every backup left is whole, and holds what its name says.
    std::size_t backups = 0;
    for (const auto& name : namesIn(folder)) {
        const auto takenAt = ConfigBackupStore::dateInFileName(name);
        ASSERT_TRUE(takenAt) << name;
        const auto tag = static_cast<std::int64_t>(takenAt->secondsSinceReferenceDate - 1e9);
        EXPECT_EQ(ConfigBackupStore(folder).read(folder / name), saveLoopConfig(tag)) << name;
        ++backups;
    }
    EXPECT_EQ(listed, std::to_string(backups) + "\n");
    std::cout << "[ crash    ] " << iterations << " kills of the backup loop (up to " << spinRange
              << " us after a take); " << leftHidden << " left a hidden file\n";
}
