/*
 * A reader thread sleeps in poll on two descriptors, the inotify queue and an eventfd, and hands
 * queued events to the handler one by one. The thread is already running when `addWatch` arms a
 * path, so events can reach the handler before `addWatch` returns. The owner and the thread share
 * one `State`, and `stopping` together with the eventfd carries the order to stop from one to the
 * other.
 */
#include "Platform/FileWatch/InotifyReader.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>

namespace norvane::Platform {

struct InotifyReader::State {
    int inotifyFD = -1;
    int wakeFD = -1;
    Handler handler;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // Runs when the last reference goes, and also after a failed `open`, where either descriptor
    // may still be -1.
    ~State() {
        if (inotifyFD >= 0) {
            ::close(inotifyFD);
        }
        if (wakeFD >= 0) {
            ::close(wakeFD);
        }
    }

    // Reads every queued event; false once the instance is unusable.
    bool drain() {
        // One read returns only whole events, and fails if the next one does not fit; this has
        // room for at least 16 with the longest name.
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const auto n = ::read(inotifyFD, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // The descriptor is non-blocking, so EAGAIN just means the queue is empty and the
                // thread can go back to poll.
                return errno == EAGAIN;
            }
            if (n == 0) {
                return false;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* raw = reinterpret_cast<const inotify_event*>(buffer + at);
                Event event{raw->wd, raw->mask, {}};
                if (raw->len > 0) {
                    // `len` counts the zero padding after the name: "a.txt" padded to 16 bytes
                    // gives a 5-character name, while the step to the next event still skips all
                    // 16.
                    event.name.assign(raw->name, ::strnlen(raw->name, raw->len));
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
                // Checked before each event, because the handler may have destroyed the reader
                // during the previous one; the rest of the batch is then dropped.
                if (stopping.load()) {
                    return false;
                }
                handler(event);
            }
        }
    }

    // Holds its own reference, so that a detached reader closes the
    // descriptors only when it has let go of them.
    static void run(const std::shared_ptr<State>& self) {
        pollfd fds[2] = {{self->inotifyFD, POLLIN, 0}, {self->wakeFD, POLLIN, 0}};
        while (!self->stopping.load()) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // The wake-up is looked at first, so stopping wins over events still queued.
            if (fds[1].revents != 0 || self->stopping.load()) {
                return;
            }
            if (fds[0].revents != 0 && !self->drain()) {
                return;
            }
        }
    }
};

std::unique_ptr<InotifyReader> InotifyReader::open(Handler handler) {
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    state->inotifyFD = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    state->wakeFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->inotifyFD < 0 || state->wakeFD < 0) {
        return nullptr;
    }
    // The lambda's copy of `state` keeps it alive until `run` returns, even if the owner has gone.
    state->thread = std::thread([state] { State::run(state); });
    return std::unique_ptr<InotifyReader>(new InotifyReader(std::move(state)));
}

InotifyReader::InotifyReader(std::shared_ptr<State> state) : state_(std::move(state)) {}

InotifyReader::~InotifyReader() {
    state_->stopping.store(true);
    const std::uint64_t one = 1;
    while (::write(state_->wakeFD, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // A thread cannot join itself, so a reader destroyed inside its handler is detached instead.
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

int InotifyReader::addWatch(const std::filesystem::path& path, std::uint32_t mask) {
    return ::inotify_add_watch(state_->inotifyFD, path.c_str(), mask);
}

}  // namespace norvane::Platform
