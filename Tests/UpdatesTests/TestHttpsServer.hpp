#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace norvane::testing {

/// An HTTPS server in this process for the updater's tests: a self-signed
/// EC certificate for 127.0.0.1 made at start, a port chosen by the system,
/// one thread serving one connection at a time, and scripted routes. Paths
/// without a route answer 404. Stops in its destructor.
class TestHttpsServer {
public:
    struct Route {
        enum class Kind { respond, redirect, stall, endless };
        Kind kind = Kind::respond;
        int status = 200;
        std::string body;
        std::string location;

        static Route respond(int status, std::string body) {
            return {Kind::respond, status, std::move(body), {}};
        }
        static Route redirect(std::string location) {
            return {Kind::redirect, 302, {}, std::move(location)};
        }
        /// Reads the request and never answers.
        static Route stall() { return {Kind::stall, 0, {}, {}}; }
        /// Answers 200 with a body that never ends.
        static Route endless() { return {Kind::endless, 200, {}, {}}; }
    };

    struct Request {
        std::string method;
        std::string path;
        /// Names in lower case.
        std::map<std::string, std::string> headers;
    };

    TestHttpsServer();
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    void route(const std::string& path, Route route);
    /// "https://127.0.0.1:<port>" + path.
    [[nodiscard]] std::string url(std::string_view path) const;
    /// The server's certificate in PEM, for a client to trust.
    [[nodiscard]] const std::string& certificate() const { return certificatePem_; }
    [[nodiscard]] std::vector<Request> requests() const;

private:
    struct Tls;
    void serve();
    void handle(int connection);

    std::unique_ptr<Tls> tls_;
    std::string certificatePem_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connection_{-1};
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace norvane::testing
