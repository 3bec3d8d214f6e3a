#include "norvaned/Report.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace norvane::norvaned {

void report(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    // One write call; only an interruption before anything was written is retried.
    while (::write(STDERR_FILENO, text.data(), text.size()) < 0 && errno == EINTR) {
    }
}

}  // namespace norvane::norvaned
