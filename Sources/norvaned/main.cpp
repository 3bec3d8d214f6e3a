/*
 * Passes the arguments after the program name to `daemonMain` and returns its status.
 */
#include <string>
#include <vector>

#include "norvaned/DaemonMain.hpp"

int main(int argc, char** argv) {
    // With an `argc` of 0 nothing is skipped, so the range is empty.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return norvane::norvaned::daemonMain(arguments);
}
