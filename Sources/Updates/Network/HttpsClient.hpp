#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CoreTypes/Error.hpp"
#include "CoreTypes/Support/Clock.hpp"

namespace norvane::Updates {

/// Why an HTTPS request brought back no answer.
class HttpsError final : public norvane::Error {
public:
    enum class Kind {
        /// Not an https address, or a redirect to one that is not.
        refusedAddress,
        /// Nothing arrived for longer than the stall time-out.
        timedOut,
        /// Connection, name resolution, certificate or protocol failure.
        transport,
    };

    HttpsError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    [[nodiscard]] Kind kind() const { return kind_; }
    /// A sentence fragment such as "only https addresses are fetched".
    [[nodiscard]] std::string description() const override { return message_; }

    friend bool operator==(const HttpsError& a, const HttpsError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    Kind kind_;
    std::string message_;
};

struct HttpsResponse {
    /// The status of the last response, after redirects.
    long status = 0;
    /// At most the request's limit plus one byte: one more means the body
    /// went past the limit and the transfer was stopped there.
    std::vector<std::uint8_t> body;
};

struct HttpsOptions {
    /// How long the request may go without progress: while connecting, and
    /// between two pieces of the answer.
    CoreTypes::Duration stallTimeout = CoreTypes::seconds(15);
    /// PEM certificates to trust instead of the system's, for a server of
    /// our own such as a test's.
    std::optional<std::string> trustedCertificates{};
    int maxRedirects = 5;
};

/// Fetches https addresses with GET: the peer's certificate and host name
/// are always verified, no cache is used, at most `maxRedirects` redirects
/// are followed and only to https. Thread-safe; each request is independent.
class HttpsClient {
public:
    explicit HttpsClient(HttpsOptions options = {});

    /// Keeps at most `bodyLimit` + 1 bytes of the body. Any status is an
    /// answer. Throws HttpsError.
    [[nodiscard]] HttpsResponse get(const std::string& url, std::size_t bodyLimit) const;

    [[nodiscard]] const HttpsOptions& options() const { return options_; }

private:
    HttpsOptions options_;
};

}  // namespace norvane::Updates
