/*
 * Maps the command line to one of four invocations and supplies the help text. Arguments after the
 * first are ignored, so "--self-test --help" runs the self-test.
 */
#include "norvaned/DaemonArguments.hpp"

#include "CoreTypes/AppIdentity.hpp"

namespace norvane::norvaned {

DaemonInvocation DaemonArguments::parse(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return DaemonInvocation::run();
    }
    const std::string& first = arguments.front();
    if (first == "--self-test") {
        return DaemonInvocation::selfTest();
    }
    if (first == "--help" || first == "-h") {
        return DaemonInvocation::help();
    }
    // Matching is exact, so "--Self-Test" or an empty string ends up here, with its text kept for
    // the caller's message.
    return DaemonInvocation::unknown(first);
}

const std::string& DaemonArguments::helpText() {
    // Built on the first call and shared by later ones.
    static const std::string text =
        "The " + std::string(CoreTypes::AppIdentity::name) +
        " privileged service.\n"
        "\n"
        "Started by launchd; there is nothing to run by hand except the check.\n"
        "\n"
        "  --self-test   create a display, verify it, release it, and report\n"
        "  --help        print this text\n"
        "\n"
        "Exit codes: 0 success, 1 the check failed, 2 unknown argument.";
    return text;
}

}  // namespace norvane::norvaned
