#pragma once

// Locales the tests make for themselves. A machine may have only C and
// C.UTF-8 installed, and there a run in "de_DE.UTF-8" silently runs in C; so
// a test that means a person's locale makes it with localedef into its own
// folder, or links the one the test run made, and names that folder with
// LOCPATH.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/ChildProcess.hpp"

namespace norvane::testing {

/// Locales whose C library writes numbers otherwise than C does: German's
/// decimal comma, and Pashto's Arabic decimal separator, two bytes in UTF-8.
inline const std::vector<std::string> kNumberLocales = {"de_DE.UTF-8", "ps_AF.UTF-8"};

/// Every locale the tests make. A test run makes each once, before the tests
/// that use them, into the folder that NORVANE_TEST_LOCALES names
/// (Tests/TestSupport/MakeTestLocales.cpp).
inline const std::vector<std::string> kTestLocales = {"de_DE.UTF-8", "ps_AF.UTF-8", "tr_TR.UTF-8"};

/// Makes the locale `name` ("de_DE.UTF-8": the definition before the dot,
/// the character map after it) with localedef as `folder`/`name`, where a
/// program finds it with LOCPATH=`folder`; one already there is kept. It is
/// made under a temporary name and renamed, so that the locale is whole or
/// missing, however many make it at once or stop halfway. localedef runs in
/// an environment of its own: the caller's may change what it does (with
/// POSIXLY_CORRECT a warning stops it). Empty once made, else why it was not.
inline std::string defineLocale(const std::filesystem::path& folder, const std::string& name) {
    namespace fs = std::filesystem;
    constexpr const char* localedef = "/usr/bin/localedef";
    if (::access(localedef, X_OK) != 0) {
        return std::string(localedef) + " is missing: the tests make their locales with it";
    }
    const fs::path made = folder / name;
    std::error_code failed;
    if (fs::is_directory(made, failed)) {
        return "";
    }
    fs::create_directories(folder, failed);
    std::string making = (folder / ("." + name + "-XXXXXX")).string();
    if (::mkdtemp(making.data()) == nullptr) {
        return "cannot make a folder in " + folder.string() + ": " + std::strerror(errno);
    }
    const auto dot = name.find('.');
    const std::string definition = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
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
    if (why.empty()) {
        fs::permissions(making,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        failed);
        // Where another maker came first, its locale is kept.
        if (::rename(making.c_str(), made.c_str()) != 0) {
            const int error = errno;
            if (!fs::is_directory(made, failed)) {
                why = "cannot name " + made.string() + ": " + std::strerror(error);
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
/// locale and LOCPATH before it come back at its end.
class ProcessLocale {
public:
    ProcessLocale(const std::filesystem::path& folder, const std::string& name)
        : path_("LOCPATH", folder.string()) {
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
