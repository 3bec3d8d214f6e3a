#pragma once

// What must hold for any bytes the update site answers with: the release
// manifest as decoded, and the update feed's handling of a reply. The fuzz
// programs run these on generated inputs; the unit tests replay the
// committed corpus through them. Each returns an empty text when the input
// passes, else what went wrong.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Coding/JsonCoding.hpp"
#include "Updates/ReleaseManifest.hpp"
#include "Updates/UpdateFeed.hpp"

namespace norvane::Updates::testing {

inline std::string checkReleaseManifestText(std::string_view text) {
    ReleaseManifest manifest;
    try {
        manifest = ReleaseManifest::decode(text);
    } catch (const CoreTypes::DecodingError&) {
        return {};
    } catch (const std::exception& e) {
        return std::string("refused otherwise than with DecodingError: ") + e.what();
    }
    try {
        const std::string written = CoreTypes::writeJson(CoreTypes::encodeJson(manifest));
        if (!(ReleaseManifest::decode(written) == manifest)) {
            return "a manifest does not read back as written";
        }
    } catch (const std::exception& e) {
        return std::string("a manifest that was read does not write or read back: ") + e.what();
    }
    for (const char* installed : {"1.0", "0.0.1", "99999999999999999999"}) {
        (void)UpdateDecision::evaluate(manifest, installed, "15.5.0");
    }
    return {};
}

inline std::string checkUpdateFeedReply(std::string_view reply) {
    const UpdateFeed feed(
        "https://updates.norvane.invalid/stable/release.json",
        [&](const std::string&) { return std::vector<std::uint8_t>(reply.begin(), reply.end()); });
    ReleaseManifest manifest;
    try {
        manifest = feed.manifest();
    } catch (const UpdateFeedError& e) {
        if (!e.is<UpdateFeedError::Unreadable>()) {
            return "a reply was taken for an unreachable site: " + e.description();
        }
        return {};
    } catch (const std::exception& e) {
        return std::string("failed otherwise than with UpdateFeedError: ") + e.what();
    }
    const auto image = feed.imageURL(manifest);
    if (image && !(feed.imageURL(manifest) == image)) {
        return "resolving the image address twice differs";
    }
    if (image && image->find_first_of(" \n\r\t") != std::string::npos) {
        return "a resolved image address holds white space: " + *image;
    }
    return {};
}

}  // namespace norvane::Updates::testing
