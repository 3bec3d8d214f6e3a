#pragma once

// Locales the tests make for themselves. A machine may have only C and
// C.UTF-8 installed, and there a run in "de_DE.UTF-8" silently runs in C; so
// a test that means a person's locale makes it with localedef into its own
// folder and names that folder with LOCPATH.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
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

/// Makes the locale `name` ("de_DE.UTF-8": the definition before the dot,
/// the character map after it) with localedef in `folder`, where a program
/// finds it with LOCPATH=`folder`. Empty once made, else why it was not.
inline std::string makeLocale(const std::filesystem::path& folder, const std::string& name) {
    constexpr const char* localedef = "/usr/bin/localedef";
    if (::access(localedef, X_OK) != 0) {
        return std::string(localedef) + " is missing: the tests make their locales with it";
    }
    const auto dot = name.find('.');
    const std::string definition = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
    std::filesystem::create_directories(folder);
    const auto log = folder / ("localedef-" + name + ".txt");
    ChildProcess child({localedef, "-i", definition, "-f", charmap, (folder / name).string()},
                       {{"LC_ALL", "C"}, {"I18NPATH", ""}}, log.string());
    // About two seconds of processor time; far more where the cores are busy.
    if (!child.waitForExit(after(std::chrono::minutes(2)))) {
        return "localedef did not make " + name + " within two minutes";
    }
    if (!WIFEXITED(child.status()) || WEXITSTATUS(child.status()) != 0) {
        std::ifstream in(log);
        std::ostringstream said;
        said << in.rdbuf();
        return "localedef could not make " + name +
               " (its definitions come with the Debian package locales, which "
               "scripts/bootstrap installs): " +
               said.str();
    }
    return "";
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
