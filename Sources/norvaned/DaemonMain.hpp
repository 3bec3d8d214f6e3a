#pragma once

#include <string>
#include <vector>

namespace norvane::norvaned {

/// The service's entry: parses `arguments` (those after the program name)
/// and does what they ask. Returns the exit status; in run mode it never
/// returns, the process idles until it is stopped with a signal.
int daemonMain(const std::vector<std::string>& arguments);

}  // namespace norvane::norvaned
