/*
 * Fetches the release manifest and turns whatever goes wrong into one of two errors: unreachable
 * when the bytes could not be had, unreadable when they are too large or do not decode. The loader
 * passed to the constructor, or the built-in one, supplies the bytes, manifest() decodes them, and
 * imageURL() resolves the download address against the manifest's own.
 */
#include "Updates/UpdateFeed.hpp"

#include <string_view>

#include "CoreTypes/Errors/ErrorTextForm.hpp"
#include "Updates/URLReference.hpp"

namespace norvane::Updates {

std::string UpdateFeedError::reason() const {
    using namespace CoreTypes::ErrorTextForm;
    // Overloaded has to handle each case of the variant, so a case added later does not compile
    // until it has a text here.
    return std::visit(Overloaded{[](const Unreachable& c) {
                                     return "the update site could not be reached: " + c.reason;
                                 },
                                 [](const Unreadable& c) {
                                     return "the update site said something unreadable: " +
                                            c.reason;
                                 }},
                      value());
}

std::string UpdateFeedError::description() const {
    using namespace CoreTypes::ErrorTextForm;
    using CoreTypes::quotedTextForm;
    return std::visit(
        Overloaded{[](const Unreachable& c) {
                       return labelled("unreachable", {{"reason", quotedTextForm(c.reason)}});
                   },
                   [](const Unreadable& c) {
                       return labelled("unreadable", {{"reason", quotedTextForm(c.reason)}});
                   }},
        value());
}

UpdateFeed::UpdateFeed(std::string manifestURL, Loader load)
    : manifestURL_(std::move(manifestURL)), load_(load ? std::move(load) : fetch()) {}

UpdateFeed::Loader UpdateFeed::fetch(HttpsOptions options) {
    return [client = HttpsClient(std::move(options))](const std::string& url) {
        auto response = client.get(url, kManifestLimit);
        // The status is checked before the body, so an error page is reported as such and never
        // reaches the decoder.
        if (response.status < 200 || response.status > 299) {
            throw UpdateFeedError::unreachable("the site answered " +
                                               std::to_string(response.status));
        }
        // A body of exactly 1048576 bytes still passes; one byte more is refused.
        if (response.body.size() > kManifestLimit) {
            throw UpdateFeedError::unreadable("the manifest is larger than " +
                                              std::to_string(kManifestLimit) + " bytes");
        }
        // A member of a local is not moved by a plain return, so without the move the whole body
        // would be copied.
        return std::move(response.body);
    };
}

ReleaseManifest UpdateFeed::manifest() const {
    std::vector<std::uint8_t> bytes;
    try {
        // UpdateFeedError is rethrown as it is, which keeps the built-in loader's "unreadable" for
        // an oversized body from being reworded as "unreachable".
        bytes = load_(manifestURL_);
    } catch (const UpdateFeedError&) {
        throw;
    } catch (const norvane::Error& e) {
        throw UpdateFeedError::unreachable(e.description());
    } catch (const std::exception& e) {
        throw UpdateFeedError::unreachable(e.what());
    }
    try {
        return ReleaseManifest::decode(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const CoreTypes::DecodingError& e) {
        throw UpdateFeedError::unreadable(e.description());
    }
}

std::optional<std::string> UpdateFeed::imageURL(const ReleaseManifest& manifest) const {
    return resolveURLReference(manifestURL_, manifest.url);
}

}  // namespace norvane::Updates
