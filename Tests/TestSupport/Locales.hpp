#pragma once

// Locales the tests make for themselves. A machine may have only C and
// C.UTF-8 installed, and there a run in "de_DE.UTF-8" silently runs in C; so
// a test that means a person's locale makes it with localedef into its own
// folder, or links the one the test run made, and names that folder with
// LOCPATH.

#include <fcntl.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport/ChildProcess.hpp"

namespace norvane::testing {

/// Locales whose C library writes numbers otherwise than C does: German's
/// decimal comma, and Pashto's Arabic decimal separator, two bytes in UTF-8.
inline const std::vector<std::string> kNumberLocales = {"de_DE.UTF-8", "ps_AF.UTF-8"};

/// Every locale the tests make: those above, and Turkish, whose upper case
/// of i is not I. A test run makes each once, before the tests that use
/// them, into the folder that NORVANE_TEST_LOCALES names
/// (Tests/TestSupport/MakeTestLocales.cpp).
inline const std::vector<std::string> kTestLocales = [] {
    std::vector<std::string> all = kNumberLocales;
    all.emplace_back("tr_TR.UTF-8");
    return all;
}();

namespace detail {

inline constexpr const char* kLocaledef = "/usr/bin/localedef";
/// Where localedef finds the definitions and character maps.
inline constexpr const char* kLocaleSources = "/usr/share/i18n";
/// The file in a made locale's folder that says what it was made from.
inline constexpr const char* kMadeFrom = ".made-from";

/// A 64-bit FNV-1a digest: enough to tell one set of sources from another.
struct Digest {
    std::uint64_t value = 0xcbf29ce484222325ULL;

    void add(std::string_view bytes) {
        for (const char c : bytes) {
            value = (value ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        }
    }
    /// Adds the bytes of `file`, none where it cannot be read.
    void addFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        char buffer[65536];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            add(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
        }
    }
    [[nodiscard]] std::string hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
        return text;
    }
};

/// What a locale made now with the character map `charmap` is made from:
/// the C library, localedef, and the digests of every definition (one may
/// copy any other) and of the character map. A kept locale that says
/// otherwise is made again: its sources or its format changed.
inline std::string madeFrom(const std::string& charmap) {
    namespace fs = std::filesystem;
    static const std::string common = [] {
        Digest program;
        program.addFile(kLocaledef);
        std::vector<fs::path> files;
        std::error_code failed;
        for (fs::recursive_directory_iterator it(fs::path(kLocaleSources) / "locales", failed), end;
             !failed && it != end; it.increment(failed)) {
            if (it->is_regular_file(failed)) {
                files.push_back(it->path());
            }
        }
        std::sort(files.begin(), files.end());
        Digest definitions;
        for (const auto& file : files) {
            definitions.add(file.filename().string());
            definitions.addFile(file);
        }
        return std::string("C library ") + ::gnu_get_libc_version() + ", localedef " +
               program.hex() + ", " + std::to_string(files.size()) + " definitions " +
               definitions.hex();
    }();
    Digest map;
    for (const char* suffix : {"", ".gz"}) {
        map.addFile(fs::path(kLocaleSources) / "charmaps" / (charmap + suffix));
    }
    return common + ", character map " + charmap + ' ' + map.hex() + '\n';
}

/// The whole of a small file, or nothing while it cannot be read.
inline std::string textOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The lock of one locale's maker in a folder: held, leftovers of makers
/// that stopped halfway (killed during localedef) can go, as no maker runs.
/// Waited for while another maker runs; where the file system cannot lock,
/// or a maker holds it past localedef's time, the locale is made unlocked
/// and leftovers stay.
class MakerLock {
public:
    explicit MakerLock(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644)) {
        int error = fd_ < 0 ? errno : 0;
        // Done once taken, or once it cannot be taken however long one waits.
        const auto tried = [&] {
            error = ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
            return error != EWOULDBLOCK && error != EINTR;
        };
        held_ = fd_ >= 0 && poll(tried, after(std::chrono::minutes(3))) && error == 0;
        if (!held_) {
            std::fprintf(stderr, "cannot lock %s (%s): its locale is made unlocked\n", file.c_str(),
                         std::strerror(error));
        }
    }
    ~MakerLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    MakerLock(const MakerLock&) = delete;
    MakerLock& operator=(const MakerLock&) = delete;

    [[nodiscard]] bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace detail

/// Makes the locale `name` ("de_DE.UTF-8": the definition before the dot,
/// the character map after it) with localedef as `folder`/`name`, where a
/// program finds it with LOCPATH=`folder`; one already there is kept while
/// it was made from what it would be made from now. It is made under a
/// temporary name and renamed, so that the locale is whole or missing,
/// however many make it at once or stop halfway; what one that stopped left
/// is removed by the next. localedef runs in an environment of its own: the
/// caller's may change what it does (with POSIXLY_CORRECT a warning stops
/// it). Empty once made, else why it was not.
inline std::string defineLocale(const std::filesystem::path& folder, const std::string& name) {
    namespace fs = std::filesystem;
    constexpr const char* localedef = detail::kLocaledef;
    if (::access(localedef, X_OK) != 0) {
        return std::string(localedef) + " is missing: the tests make their locales with it";
    }
    const auto dot = name.find('.');
    const std::string definition = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
    const std::string stamp = detail::madeFrom(charmap);
    const fs::path made = folder / name;
    std::error_code failed;
    fs::create_directories(folder, failed);
    const detail::MakerLock lock(folder / ("." + name + ".lock"));
    if (lock.held()) {
        const std::string leftover = "." + name + "-";
        std::vector<fs::path> leftovers;
        for (fs::directory_iterator it(folder, failed), end; !failed && it != end;
             it.increment(failed)) {
            if (it->path().filename().string().starts_with(leftover)) {
                leftovers.push_back(it->path());
            }
        }
        for (const auto& path : leftovers) {
            fs::remove_all(path, failed);
        }
    }
    if (detail::textOf(made / detail::kMadeFrom) == stamp) {
        return "";
    }
    std::string making = (folder / ("." + name + "-XXXXXX")).string();
    if (::mkdtemp(making.data()) == nullptr) {
        return "cannot make a folder in " + folder.string() + ": " + std::strerror(errno);
    }
    const std::string log = making + ".txt";
    std::string why;
    {
        ChildProcess child({localedef, "-i", definition, "-f", charmap, making},
                           {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}}, log,
                           ChildProcess::Streams::redirected, ChildProcess::Inherits::nothing);
        // About three seconds of processor time; far more where the cores are busy.
        if (!child.waitForExit(after(std::chrono::minutes(2)))) {
            why = "localedef did not make " + name + " within two minutes";
        } else if (!WIFEXITED(child.status()) || WEXITSTATUS(child.status()) != 0) {
            std::ifstream in(log);
            std::ostringstream said;
            said << in.rdbuf();
            why = "localedef could not make " + name +
                  " (its definitions come with the Debian package locales, which "
                  "scripts/bootstrap installs): " +
                  said.str();
        }
    }
    fs::remove(log, failed);
    if (why.empty() &&
        !(std::ofstream(fs::path(making) / detail::kMadeFrom, std::ios::binary) << stamp)) {
        why = "cannot write " + (fs::path(making) / detail::kMadeFrom).string();
    }
    if (why.empty()) {
        fs::permissions(making,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        failed);
        // Where another maker came first, its locale is kept; one made from
        // other sources is swapped out, and goes with the temporary folder.
        if (::rename(making.c_str(), made.c_str()) != 0 &&
            detail::textOf(made / detail::kMadeFrom) != stamp &&
            ::renameat2(AT_FDCWD, making.c_str(), AT_FDCWD, made.c_str(), RENAME_EXCHANGE) != 0) {
            fs::remove_all(made, failed);
            if (::rename(making.c_str(), made.c_str()) != 0) {
                why = "cannot name " + made.string() + ": " + std::strerror(errno);
            }
        }
    }
    fs::remove_all(making, failed);
    return why;
}

/// Makes the locale `name` in `folder` as `defineLocale` does, where a
/// program finds it with LOCPATH=`folder`; where the test run made it
/// already (NORVANE_TEST_LOCALES), that one is linked there instead. Empty
/// once made, else why it was not.
inline std::string makeLocale(const std::filesystem::path& folder, const std::string& name) {
    namespace fs = std::filesystem;
    const char* prepared = std::getenv("NORVANE_TEST_LOCALES");
    if (prepared != nullptr && *prepared != '\0') {
        const fs::path locale = fs::path(prepared) / name;
        std::error_code failed;
        if (fs::is_directory(locale, failed)) {
            fs::create_directories(folder, failed);
            fs::create_directory_symlink(locale, folder / name, failed);
            if (!failed) {
                return "";
            }
        }
    }
    return defineLocale(folder, name);
}

/// The C library's locale of this process set to `name` from `folder`
/// while alive, as a toolkit sets it from a person's environment; the
/// locale and LOCPATH before it come back at its end. LOCPATH is split at
/// each ':', with no escape, so `folder` holds none
/// (`TempFolder(colonFree)`); one that does is refused with an exception.
class ProcessLocale {
public:
    ProcessLocale(const std::filesystem::path& folder, const std::string& name)
        : path_("LOCPATH", colonFreeFolder(folder)) {
        const char* current = std::setlocale(LC_ALL, nullptr);
        previous_ = current != nullptr ? current : "C";
        applied_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    // The locale goes back first, while LOCPATH still finds it.
    ~ProcessLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

    /// False when the C library did not take the locale.
    [[nodiscard]] bool applied() const { return applied_; }

private:
    static std::string colonFreeFolder(const std::filesystem::path& folder) {
        if (folder.native().find(':') != std::string::npos) {
            throw std::invalid_argument("LOCPATH cannot name " + folder.string() +
                                        ": it holds a ':', where the C library splits it");
        }
        return folder.string();
    }

    ScopedEnv path_;
    std::string previous_;
    bool applied_ = false;
};

/// What the C library's printf makes of `format` with `value` in the
/// present locale: the proof that a locale is in effect.
inline std::string printed(const char* format, double value) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, value);
    return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
}

/// Runs `body` in each of `kNumberLocales` in turn, each made in `folder`
/// and set as this process's locale, once printf shows that it is in
/// effect; a failure is traced to the locale, and `body` gets its name.
inline void inEachNumberLocale(const std::filesystem::path& folder,
                               const std::function<void(const std::string&)>& body) {
    for (const auto& name : kNumberLocales) {
        SCOPED_TRACE(name);
        ASSERT_EQ(makeLocale(folder, name), "");
        const ProcessLocale locale(folder, name);
        ASSERT_TRUE(locale.applied());
        ASSERT_NE(printed("%.1f", 0.5), "0.5") << "the locale is not in effect";
        body(name);
    }
}

}  // namespace norvane::testing
