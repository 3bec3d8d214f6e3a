#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CoreTypes/ErrorFamily.hpp"
#include "Updates/Network/HttpsClient.hpp"
#include "Updates/ReleaseManifest.hpp"

namespace norvane::Updates {

/// The cases of UpdateFeedError.
struct UpdateFeedErrorCases {
    struct Unreachable {
        std::string reason;
        bool operator==(const Unreachable&) const = default;
    };
    struct Unreadable {
        std::string reason;
        bool operator==(const Unreadable&) const = default;
    };
    using Case = std::variant<Unreachable, Unreadable>;
};

/// Why the release manifest could not be had. `reason()` is the text to show.
class UpdateFeedError final : public norvane::ErrorFamily<UpdateFeedError, UpdateFeedErrorCases> {
public:
    using ErrorFamily::ErrorFamily;
    static UpdateFeedError unreachable(std::string reason) {
        return UpdateFeedError(Unreachable{std::move(reason)});
    }
    static UpdateFeedError unreadable(std::string reason) {
        return UpdateFeedError(Unreadable{std::move(reason)});
    }

    /// "the update site could not be reached: …" or "the update site said
    /// something unreadable: …".
    [[nodiscard]] std::string reason() const;
    /// The case name with its payload, e.g. `unreachable(reason: "…")`.
    [[nodiscard]] std::string description() const override;
};

/// The updater's window on the update site: fetches and decodes the release
/// manifest and resolves the addresses it gives. Keeps no state between
/// calls; safe to share between threads.
class UpdateFeed {
public:
    /// Fetches the bytes at an address, blocking; may throw any error.
    using Loader = std::function<std::vector<std::uint8_t>(const std::string& url)>;

    /// The largest manifest the built-in loader accepts.
    static constexpr std::size_t kManifestLimit = 1024 * 1024;

    /// An empty `load` means the built-in loader with the default options.
    explicit UpdateFeed(std::string manifestURL, Loader load = {});

    /// The built-in loader: https only, 15 s without progress at most (unless
    /// the options say otherwise). A status outside 200-299 throws
    /// `unreachable` "the site answered N"; a body over kManifestLimit throws
    /// `unreadable`.
    static Loader fetch(HttpsOptions options = {});

    /// One fetch and decode, blocking. Throws UpdateFeedError only.
    [[nodiscard]] ReleaseManifest manifest() const;

    /// The manifest's `url` resolved against the manifest's address; absent
    /// when it is not a valid address or relative reference.
    [[nodiscard]] std::optional<std::string> imageURL(const ReleaseManifest& manifest) const;

    [[nodiscard]] const std::string& manifestURL() const { return manifestURL_; }

private:
    std::string manifestURL_;
    Loader load_;
};

}  // namespace norvane::Updates
