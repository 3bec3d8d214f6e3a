/*
 * Pairs a display with an AV service using only the lists it is given, without touching the
 * registry. It first settles which framebuffer record belongs to the display, then goes from that
 * record to a candidate. Where the data leaves more than one answer open, it returns nothing.
 */
#include "DDCKit/Transport/AVServiceMatching.hpp"

#include <algorithm>
#include <iterator>

namespace norvane::DDCKit::AVServiceMatching {

std::optional<std::size_t> candidateIndex(const DisplayIdentity& identity,
                                          const std::vector<FramebufferRecord>& framebuffers,
                                          const std::vector<AVServiceCandidate>& candidates) {
    // Holds indices into candidates, so the result still refers to the caller's list: for
    // internal, external, external it is {1, 2}, and position 1 yields 2.
    std::vector<std::size_t> external;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].isExternal) {
            external.push_back(i);
        }
    }
    if (external.empty()) {
        return std::nullopt;
    }

    std::vector<FramebufferRecord> identified;
    std::copy_if(framebuffers.begin(), framebuffers.end(), std::back_inserter(identified),
                 [](const FramebufferRecord& r) { return r.identity.has_value(); });
    // Points into identified, which must not change from here on.
    const FramebufferRecord* match = nullptr;
    for (const auto& record : identified) {
        if (record.identity->matches(identity)) {
            if (match != nullptr) {
                return std::nullopt;
            }
            match = &record;
        }
    }
    if (match == nullptr) {
        return std::nullopt;
    }

    // Without this test an absent label would equal a candidate's absent label, and the first
    // unlabelled candidate would win.
    if (match->portLabel) {
        const auto labelled = std::find_if(external.begin(), external.end(), [&](std::size_t i) {
            return candidates[i].portLabel == match->portLabel;
        });
        if (labelled != external.end()) {
            return *labelled;
        }
    }
    // With two records and three candidates, say, positions no longer correspond.
    if (identified.size() != external.size()) {
        return std::nullopt;
    }
    const auto position = std::find(identified.begin(), identified.end(), *match) - identified.begin();
    return external[static_cast<std::size_t>(position)];
}

}  // namespace norvane::DDCKit::AVServiceMatching
