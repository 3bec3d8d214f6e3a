#pragma once

// What an X server started with `-displayfd` says: it writes its display
// number, on a line of its own, once it listens.

#include <filesystem>
#include <fstream>
#include <string>

namespace norvane::testing {

/// ":<number>" once the server's log at `log` holds a whole line of digits;
/// empty before (a number still being written has no line end yet).
inline std::string displayWrittenTo(const std::filesystem::path& log) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line) && !in.eof();) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
            return ":" + line;
        }
    }
    return "";
}

}  // namespace norvane::testing
