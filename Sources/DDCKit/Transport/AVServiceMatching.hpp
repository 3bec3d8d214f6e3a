#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "DDCKit/Registry/DisplayIdentity.hpp"
#include "DDCKit/Registry/IORegistryDisplayScan.hpp"

namespace norvane::DDCKit::AVServiceMatching {

/// The index into `candidates` of the display's AV service, or nothing.
///
/// Only external candidates are chosen. Exactly one framebuffer with an
/// identity must match the display's. Its port label picks the external
/// candidate with the same label; without a label match the i-th identified
/// framebuffer goes with the i-th external candidate, both in registry
/// order, provided the two lists are equally long.
std::optional<std::size_t> candidateIndex(const DisplayIdentity& identity,
                                          const std::vector<FramebufferRecord>& framebuffers,
                                          const std::vector<AVServiceCandidate>& candidates);

}  // namespace norvane::DDCKit::AVServiceMatching
