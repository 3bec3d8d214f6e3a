// Says which of its arguments Qt leaves once it has read its own options,
// and which the launch's filter says it leaves: the URL argument tests hold
// the one against the other. The arguments go the way the app's main takes
// them: URL arguments out, then the filter, then Qt. With the files
// NORVANE_PROBE_RESULT and NORVANE_PROBE_FILTER_RESULT name:
//
//   qt_options_probe <arguments>...
//
// Writes what QCoreApplication::arguments() holds after the program's name
// to the first file, what the filter gives, with the environment read and
// the plugins looked up as the app's main does, to the second, each
// argument ended by a NUL byte, and exits 0. Qt's own messages (a platform
// that cannot start says why) go to standard error.

#include <QtWidgets/QApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Automation/URLCommands/URLCommand.hpp"
#include "Automation/Views/PlatformPlugins.hpp"

namespace {

const char* fileNamed(const char* variable) {
    const char* file = std::getenv(variable);
    return file != nullptr && *file != '\0' ? file : nullptr;
}

bool write(const char* file, const std::vector<std::string>& arguments) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& argument : arguments) {
        out << argument << '\0';
    }
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    const char* result = fileNamed("NORVANE_PROBE_RESULT");
    const char* filterResult = fileNamed("NORVANE_PROBE_FILTER_RESULT");
    if (result == nullptr || filterResult == nullptr) {
        std::fprintf(stderr,
                     "qt_options_probe: NORVANE_PROBE_RESULT or NORVANE_PROBE_FILTER_RESULT names "
                     "no file\n");
        return 2;
    }
    using namespace norvane::Automation;
    (void)takeURLArguments(argc, argv);
    // Before the application object, as in the app.
    const auto platform =
        ToolkitPlatformEnvironment::ofThisProcess(Views::isPlatformPluginInstalled);
    if (!write(filterResult, argumentsBesideToolkitOptions(argc, argv, platform))) {
        return 1;
    }
    const QApplication app(argc, argv);
    std::vector<std::string> left;
    for (const auto& argument : QCoreApplication::arguments().mid(1)) {
        left.push_back(argument.toStdString());
    }
    return write(result, left) ? 0 : 1;
}
