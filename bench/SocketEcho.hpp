#pragma once

// A bare Unix-socket echo server: the floor the socket benchmarks divide by.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "Automation/Socket/SocketTransport.hpp"
#include "TestSupport/FreshFolder.hpp"

namespace norvane::bench {

using Automation::CLISocket;
namespace SocketTransport = Automation::SocketTransport;

/// A new folder short enough to hold a socket or the app's home.
inline std::filesystem::path freshFolder() {
    return testing::makeFreshFolder("norvane-bench-", testing::shortPath);
}

/// The floor: accept, read up to the line feed, write that line back, close.
class EchoServer {
public:
    EchoServer() : folder_(freshFolder()), path_(folder_ / "echo.sock") {
        listener_ = SocketTransport::makeSocket();
        const sockaddr_un addr = SocketTransport::address(path_);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0) {
            throw std::runtime_error("echo server cannot listen");
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        std::filesystem::remove_all(folder_);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    void serve() {
        for (;;) {
            const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) {
                if (stopping_) {
                    return;
                }
                continue;
            }
            std::string line;
            try {
                line = readLine(conn);
                SocketTransport::writeMessage(conn, line);
            } catch (const std::exception&) {
            }
            ::close(conn);
        }
    }

    // Blocking read with the server's own framing, so the floor pays for the
    // same line assembly as a real request.
    static std::string readLine(int conn) {
        SocketTransport::MessageAssembler assembler(CLISocket::maximumMessageBytes);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0 || assembler.append(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                return std::move(assembler.message());
            }
        }
    }

    std::filesystem::path folder_;
    std::filesystem::path path_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace norvane::bench
