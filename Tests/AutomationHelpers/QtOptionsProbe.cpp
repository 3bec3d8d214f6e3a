// Says which of its arguments Qt leaves once it has read its own options:
// the URL argument tests hold the launch's filter against it. The arguments
// go the way the app's main takes them: URL arguments out, then Qt.
//
//   NORVANE_PROBE_RESULT=<file> qt_options_probe <arguments>...
//
// Writes what QCoreApplication::arguments() holds after the program's name
// to <file>, each argument ended by a NUL byte, and exits 0. Qt's own
// messages (a platform that cannot start says why) go to standard error.

#include <QtWidgets/QApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "Automation/URLCommands/URLCommand.hpp"

int main(int argc, char** argv) {
    const char* result = std::getenv("NORVANE_PROBE_RESULT");
    if (result == nullptr || *result == '\0') {
        std::fprintf(stderr, "qt_options_probe: NORVANE_PROBE_RESULT names no file\n");
        return 2;
    }
    (void)norvane::Automation::takeURLArguments(argc, argv);
    const QApplication app(argc, argv);
    std::ofstream out(result, std::ios::binary | std::ios::trunc);
    for (const auto& argument : QCoreApplication::arguments().mid(1)) {
        out << argument.toStdString() << '\0';
    }
    out.close();
    return out ? 0 : 1;
}
