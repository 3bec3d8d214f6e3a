#pragma once

// A minimal command-socket client for tests and benchmarks.

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Automation/Socket/SocketTransport.hpp"

namespace norvane::Automation::testing {

class SocketClient {
public:
    /// How long reads wait by default: well beyond the stalls of a loaded
    /// machine, which reach tens of seconds.
    static constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

    /// Connects; throws std::runtime_error when nobody listens. Reads give up
    /// after `timeout` so that a broken server fails a test instead of
    /// hanging it.
    explicit SocketClient(const std::filesystem::path& path,
                          std::chrono::milliseconds timeout = kPatience)
        : SocketClient(path, timeout, false) {}

    /// Connects without waiting for room in the server's queue of
    /// connections, as a client in a hurry does: throws std::runtime_error
    /// at once ("connect: Resource temporarily unavailable") when it is full.
    static std::unique_ptr<SocketClient> withoutWaiting(
        const std::filesystem::path& path,
        std::chrono::milliseconds timeout = kPatience) {
        return std::unique_ptr<SocketClient>(new SocketClient(path, timeout, true));
    }
    ~SocketClient() { close(); }
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    /// False when the server has already gone.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void finishSending() { ::shutdown(fd_, SHUT_WR); }

    /// Bytes this client sent that the server has not read yet.
    [[nodiscard]] int notYetRead() const {
        int bytes = 0;
        return ::ioctl(fd_, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
    }
    /// Bytes that have come and wait to be read.
    [[nodiscard]] int waitingToBeRead() const {
        int bytes = 0;
        return ::ioctl(fd_, FIONREAD, &bytes) == 0 ? bytes : -1;
    }

    /// Everything the server sends until it closes the connection. A reset
    /// counts as a close; a read time-out throws.
    std::string readToEnd() {
        std::string out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || errno == ECONNRESET) {
                return out;
            }
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        }
    }

    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    SocketClient(const std::filesystem::path& path, std::chrono::milliseconds timeout,
                 bool withoutWaiting)
        : fd_(SocketTransport::makeSocket()) {
        SocketTransport::applyTimeout(timeout, fd_);
        const sockaddr_un addr = SocketTransport::address(path);
        const int flags = ::fcntl(fd_, F_GETFL);
        if (withoutWaiting) {
            (void)::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        }
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            const int err = errno;
            ::close(fd_);
            throw std::runtime_error(std::string("connect: ") + std::strerror(err));
        }
        // A local connection is whole once connect returns; reads and writes
        // then wait as usual.
        (void)::fcntl(fd_, F_SETFL, flags);
    }

    int fd_ = -1;
};

/// The names of this process's threads that belong to a socket server
/// (its threads are named after the CLI).
inline std::vector<std::string> socketServerThreads() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.rfind("nvctl.", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

/// One request line out, everything until the close back.
inline std::string exchange(const std::filesystem::path& path, std::string_view bytes) {
    SocketClient client(path);
    client.send(bytes);
    client.finishSending();
    return client.readToEnd();
}

}  // namespace norvane::Automation::testing
