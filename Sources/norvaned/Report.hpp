#pragma once

#include <string_view>

namespace norvane::norvaned {

/// Writes `line` and a line feed to standard error in one write, so that
/// lines from several sources never interleave within a line.
void report(std::string_view line);

}  // namespace norvane::norvaned
