#include "Automation/Socket/CLISocketServer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stop_token>
#include <system_error>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Support/Channel.hpp"
#include "CoreTypes/Support/LockBox.hpp"

namespace norvane::Automation {

using CoreTypes::AutomationError;
using CoreTypes::CLIReply;
using CoreTypes::CLIRequest;
using CoreTypes::Log;

std::optional<CLIRequest> decodeCLIRequest(std::string_view bytes) {
    try {
        return CoreTypes::decodeJsonText<CLIRequest>(bytes);
    } catch (const std::exception&) {
        // Whatever the bytes are, they are not a request.
        return std::nullopt;
    }
}

std::string encodeCLIReply(const CLIReply& reply) {
    try {
        return CoreTypes::writeJson(CoreTypes::encodeJson(reply));
    } catch (const CoreTypes::EncodingError& e) {
        throw AutomationError::socketUnavailable("reply could not be encoded: " + e.description());
    }
}

namespace {

/// Sets the process umask for one scope. The umask is process-wide; a file
/// another thread creates meanwhile only ends up more private than asked.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

void logConnectionFailure(const AutomationError& error) {
    Log::automation().error("CLI connection failed: %{public}s", error.description().c_str());
}

/// Names the calling thread for debuggers and `ps -L`: the CLI's name and a
/// role, within the 15 bytes Linux keeps.
void nameThread(std::string_view role) {
    const std::string name = std::string(CoreTypes::AppIdentity::cliName) + "." + std::string(role);
    (void)::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

/// Runs handler calls on a long-lived thread, so that a request never waits
/// for a thread to be made and scheduled. A call still running when its
/// connection stops waiting keeps that thread to itself: the worker is
/// retired (it ends once the call returns) and the next call gets a fresh
/// one, so a slow handler holds up no later request. Every worker is joined,
/// a retired one once its call has returned: none outlives `joinAll()`.
class HandlerWorkers {
public:
    using Box = CoreTypes::Channel<CLIReply>;
    struct Job {
        CLIRequest request;
        std::shared_ptr<Box> box;
    };
    using Lane = CoreTypes::Channel<Job>;

    explicit HandlerWorkers(std::shared_ptr<CLICommandHandling> handler)
        : handler_(std::move(handler)) {}
    HandlerWorkers(const HandlerWorkers&) = delete;
    HandlerWorkers& operator=(const HandlerWorkers&) = delete;
    ~HandlerWorkers() { joinAll(); }

    /// Hands `request` to the current worker, starting one when there is
    /// none. The reply arrives in `box`, which is closed once the call is
    /// over (without a reply when the handler failed). Returns the worker's
    /// lane. Throws std::system_error when no thread can be made.
    std::shared_ptr<Lane> submit(const CLIRequest& request, const std::shared_ptr<Box>& box) {
        std::vector<Worker> ended;
        std::shared_ptr<Lane> lane;
        {
            std::lock_guard lock(mutex_);
            ended = takeEndedLocked();
            if (!current_) {
                current_ = start();
            }
            current_->lane->send(Job{request, box});
            lane = current_->lane;
        }
        join(ended);
        return lane;
    }

    /// The worker of `lane` is still in a call nobody waits for: it finishes
    /// that call on its own, then ends, and is joined later.
    void retire(const std::shared_ptr<Lane>& lane) {
        std::lock_guard lock(mutex_);
        if (current_ && current_->lane == lane) {
            current_->lane->close();
            retired_.push_back(std::move(*current_));
            current_.reset();
        }
    }

    /// Ends every worker and waits for each, retired ones included (they
    /// first finish the call they are in). The next submit starts afresh.
    void joinAll() {
        std::vector<Worker> all;
        {
            std::lock_guard lock(mutex_);
            all = std::exchange(retired_, {});
            if (current_) {
                current_->lane->close();
                all.push_back(std::move(*current_));
                current_.reset();
            }
        }
        join(all);
    }

private:
    struct Worker {
        std::shared_ptr<Lane> lane;
        std::shared_ptr<std::atomic<bool>> ended;
        std::thread thread;
    };

    Worker start() {
        Worker worker{std::make_shared<Lane>(), std::make_shared<std::atomic<bool>>(false), {}};
        worker.thread = std::thread([lane = worker.lane, ended = worker.ended, handler = handler_] {
            nameThread("handler");
            work(*lane, *handler);
            ended->store(true);
        });
        return worker;
    }

    /// Retired workers whose call has returned; joining them waits no more
    /// than for their last instructions.
    std::vector<Worker> takeEndedLocked() {
        std::vector<Worker> ended;
        for (auto it = retired_.begin(); it != retired_.end();) {
            if (it->ended->load()) {
                ended.push_back(std::move(*it));
                it = retired_.erase(it);
            } else {
                ++it;
            }
        }
        return ended;
    }

    static void join(std::vector<Worker>& workers) {
        for (auto& worker : workers) {
            worker.thread.join();
        }
    }

    static void work(Lane& lane, CLICommandHandling& handler) {
        while (auto job = lane.receive()) {
            try {
                job->box->send(handler.handle(job->request));
            } catch (const std::exception& e) {
                Log::automation().error("CLI handler failed: %{public}s", e.what());
            } catch (...) {
                Log::automation().error("CLI handler failed");
            }
            job->box->close();
        }
    }

    const std::shared_ptr<CLICommandHandling> handler_;
    std::mutex mutex_;
    std::optional<Worker> current_;
    std::vector<Worker> retired_;
};

}  // namespace

struct CLISocketServer::Core {
    struct Shared {
        std::optional<int> listener{};
        bool isStopping = false;
    };

    std::shared_ptr<CLICommandHandling> handler;
    /// Declared after the handler; joins its idle worker when the core goes.
    std::unique_ptr<HandlerWorkers> workers;
    std::filesystem::path socketURL;
    Options options;
    uid_t allowedPeer = 0;
    CoreTypes::LockBox<Shared> shared{};
};

/// One listening period, from a start() to its stop().
struct CLISocketServer::Run {
    explicit Run(int fd) : listener(fd) {}

    const int listener;
    /// Receives one value when the accept thread ends.
    CoreTypes::Channel<bool> finished{};
    /// Requested when stop() gives up waiting for the connection in service.
    std::stop_source cutOff{};
    /// The connection in service, -1 between connections. The descriptor is
    /// closed under this mutex, so that stop() can shut it down without ever
    /// hitting a number the system has handed out again.
    std::mutex connectionMutex{};
    int connection = -1;
    /// Whether the connection's reply is being written. A cut-off leaves such
    /// a connection alone, so a client gets a whole reply or none.
    bool writing = false;

    /// Claims the connection for its reply; false once it has been cut off.
    bool beginWriting() {
        std::lock_guard lock(connectionMutex);
        if (cutOff.stop_requested()) {
            return false;
        }
        writing = true;
        return true;
    }
};

namespace {

CLIReply runBounded(HandlerWorkers& workers, const CLIRequest& request, CoreTypes::Clock& clock,
                    CoreTypes::Duration timeout, const std::stop_token& cutOff) {
    // The handler may outlive this wait; it then answers into a box that
    // nobody reads.
    auto box = std::make_shared<HandlerWorkers::Box>();
    std::shared_ptr<HandlerWorkers::Lane> lane;
    try {
        lane = workers.submit(request, box);
    } catch (const std::system_error& e) {
        // No thread to be had: the request goes unanswered, the server lives on.
        Log::automation().error("CLI handler failed: %{public}s", e.what());
        return CLIReply::error("the app did not answer");
    }
    if (auto reply = box->receiveFor(clock, timeout, cutOff)) {
        return std::move(*reply);
    }
    if (box->isClosed()) {
        return CLIReply::error("the app did not answer");
    }
    workers.retire(lane);
    if (cutOff.stop_requested()) {
        return CLIReply::error("the app did not answer");
    }
    return CLIReply::error("the app did not answer in time");
}

/// Reads the connection's request and works out the reply's wire form;
/// nothing when there is nothing to send.
std::optional<std::string> answer(const CLISocketServer::Options& options, HandlerWorkers& workers,
                                  CoreTypes::Clock& clock, int fd, const std::stop_token& cutOff) {
    SocketTransport::applyTimeout(options.ioTimeout, fd);
    std::string message;
    try {
        message = SocketTransport::readMessage(fd, CLISocket::maximumMessageBytes);
    } catch (const AutomationError& e) {
        logConnectionFailure(e);
        return std::nullopt;
    }
    const auto request = decodeCLIRequest(message);
    const CLIReply reply =
        request ? runBounded(workers, *request, clock, options.commandTimeout, cutOff)
                : CLIReply::error("malformed request");
    try {
        return encodeCLIReply(reply);
    } catch (const AutomationError& e) {
        logConnectionFailure(e);
        return std::nullopt;
    }
}

bool isTransientAcceptError(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

}  // namespace

void CLISocketServer::acceptLoop(const std::shared_ptr<Core>& core,
                                 const std::shared_ptr<Run>& run) {
    const auto clock = core->options.clock;
    for (;;) {
        const int conn = ::accept4(run->listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int err = errno;
        const bool stopping = core->shared.withLock([](const auto& s) { return s.isStopping; });
        if (conn < 0) {
            if (stopping) {
                break;
            }
            if (err == EINTR || err == ECONNABORTED) {
                continue;
            }
            if (isTransientAcceptError(err)) {
                // Out of descriptors or memory: wait a little rather than
                // give up serving for good.
                Log::automation().error("CLI socket cannot accept: %{public}s", std::strerror(err));
                clock->sleepFor(std::chrono::milliseconds(100), run->cutOff.get_token());
                continue;
            }
            Log::automation().error("CLI socket stopped accepting: %{public}s", std::strerror(err));
            break;
        }
        if (stopping) {
            ::close(conn);
            break;
        }
        {
            std::lock_guard lock(run->connectionMutex);
            run->connection = conn;
        }
        const auto peer = SocketTransport::peerUserID(conn);
        if (peer && *peer == core->allowedPeer) {
            const auto reply =
                answer(core->options, *core->workers, *clock, conn, run->cutOff.get_token());
            if (reply && run->beginWriting()) {
                try {
                    SocketTransport::writeMessage(conn, *reply);
                } catch (const AutomationError& e) {
                    logConnectionFailure(e);
                }
            }
        } else if (peer) {
            Log::automation().error("CLI connection refused: peer user %{public}u is not ours",
                                    static_cast<unsigned>(*peer));
        } else {
            Log::automation().error("CLI connection refused: peer user unknown");
        }
        std::lock_guard lock(run->connectionMutex);
        run->connection = -1;
        run->writing = false;
        ::close(conn);
    }
    run->finished.send(true);
}

CLISocketServer::CLISocketServer(std::shared_ptr<CLICommandHandling> handler,
                                 std::filesystem::path socketURL, Options options)
    : core_(std::make_shared<Core>()) {
    core_->handler = std::move(handler);
    core_->workers = std::make_unique<HandlerWorkers>(core_->handler);
    core_->socketURL = std::move(socketURL);
    core_->allowedPeer = options.allowedPeerUserID.value_or(::geteuid());
    if (!options.clock) {
        options.clock = CoreTypes::SystemClock::shared();
    }
    core_->options = std::move(options);
}

CLISocketServer::CLISocketServer(std::shared_ptr<CLICommandHandling> handler,
                                 std::filesystem::path socketURL)
    : CLISocketServer(std::move(handler), std::move(socketURL), Options{}) {}

CLISocketServer::~CLISocketServer() {
    stop();
}

const std::filesystem::path& CLISocketServer::socketURL() const {
    return core_->socketURL;
}

bool CLISocketServer::isListening() const {
    return core_->shared.withLock([](const Core::Shared& s) { return s.listener.has_value(); });
}

void CLISocketServer::start() {
    std::lock_guard lifecycle(lifecycle_);
    if (isListening()) {
        return;
    }
    // A path we could never bind is refused before any file is touched.
    (void)SocketTransport::address(core_->socketURL);
    prepareSocketFile();
    const int fd = SocketTransport::makeSocket();
    try {
        bindAndListen(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    auto run = std::make_shared<Run>(fd);
    core_->shared.withLock([fd](Core::Shared& s) {
        s.listener = fd;
        s.isStopping = false;
    });
    run_ = run;
    acceptThread_ = std::thread([core = core_, run] {
        nameThread("socket");
        acceptLoop(core, run);
    });
    Log::automation().info("CLI socket listening");
}

void CLISocketServer::prepareSocketFile() {
    const std::filesystem::path& path = core_->socketURL;
    const std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            throw AutomationError::socketUnavailable("cannot create " + folder.string() + ": " +
                                                     ec.message());
        }
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return;
    }
    // Something is there: a live server answers a connection, a stale file
    // from a crashed run does not. The probe does not block, so a busy
    // server (full backlog, EAGAIN) counts as live too.
    bool live = false;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe >= 0) {
        const sockaddr_un addr = SocketTransport::address(path);
        const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        live = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
        ::close(probe);
    }
    if (live) {
        throw AutomationError::socketUnavailable("another instance is already listening");
    }
    (void)::unlink(path.c_str());
}

void CLISocketServer::bindAndListen(int fd) {
    const std::filesystem::path& path = core_->socketURL;
    const sockaddr_un addr = SocketTransport::address(path);
    // On Linux the mode of the socket inode becomes the file's mode at bind,
    // so the file never exists with wider rights, whatever other threads do
    // to the umask meanwhile.
    (void)::fchmod(fd, S_IRUSR | S_IWUSR);
    {
        const ScopedUmask mask(S_IRWXG | S_IRWXO);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            throw AutomationError::socketUnavailable(std::strerror(errno));
        }
    }
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
        const int err = errno;
        (void)::unlink(path.c_str());
        throw AutomationError::socketUnavailable(std::strerror(err));
    }
    if (::listen(fd, 8) != 0) {
        throw AutomationError::socketUnavailable(std::strerror(errno));
    }
}

void CLISocketServer::stop() {
    std::lock_guard lifecycle(lifecycle_);
    const auto old = core_->shared.withLock([](Core::Shared& s) {
        s.isStopping = true;
        return std::exchange(s.listener, std::nullopt);
    });
    if (!old) {
        return;
    }
    const auto run = std::exchange(run_, nullptr);
    // Closing a listening socket does not wake a blocked accept on Linux;
    // shutting it down does (accept fails with EINVAL). The file goes at
    // once, so nobody tries to connect while the last request finishes.
    (void)::shutdown(*old, SHUT_RDWR);
    (void)::unlink(core_->socketURL.c_str());
    CoreTypes::Clock& clock = *core_->options.clock;
    if (!run->finished.receiveFor(clock, core_->options.stopTimeout)) {
        std::lock_guard lock(run->connectionMutex);
        run->cutOff.request_stop();
        if (run->connection >= 0 && !run->writing) {
            (void)::shutdown(run->connection, SHUT_RDWR);
        }
    }
    // The listener is closed only once the thread is gone, so it can never
    // accept on a descriptor number that was closed and handed out again.
    acceptThread_.join();
    // A handler call that was cut off still runs: wait for it, so no thread
    // of the server outlives the stop.
    core_->workers->joinAll();
    ::close(*old);
    Log::automation().info("CLI socket stopped");
}

}  // namespace norvane::Automation
