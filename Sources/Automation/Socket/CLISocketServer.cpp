#include "Automation/Socket/CLISocketServer.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Automation/Socket/CLISocketConnections.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypes/Errors/AutomationError.hpp"
#include "CoreTypes/Logging/Log.hpp"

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

using cli_socket::HandlerWorkers;
using cli_socket::nameThread;

}  // namespace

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
    std::optional<SocketTransport::FileIdentity> socketFile;
    try {
        socketFile = SocketTransport::listenPrivately(fd, core_->socketURL, SOMAXCONN);
    } catch (...) {
        ::close(fd);
        throw;
    }
    std::shared_ptr<Run> run;
    try {
        run = makeRun(fd);
    } catch (...) {
        ::close(fd);
        SocketTransport::removeIfStill(core_->socketURL, socketFile);
        throw;
    }
    core_->shared.withLock([fd, &socketFile](Core::Shared& s) {
        s.listener = fd;
        s.isStopping = false;
        s.socketFile = socketFile;
    });
    run_ = run;
    connectionThread_ = std::thread([core = core_, run] {
        nameThread("socket");
        connectionLoop(core, run);
    });
    replyThread_ = std::thread([core = core_, run] {
        nameThread("reply");
        replyLoop(core, run);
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

void CLISocketServer::stop() {
    std::lock_guard lifecycle(lifecycle_);
    std::optional<SocketTransport::FileIdentity> socketFile;
    const auto old = core_->shared.withLock([&socketFile](Core::Shared& s) {
        s.isStopping = true;
        socketFile = std::exchange(s.socketFile, std::nullopt);
        return std::exchange(s.listener, std::nullopt);
    });
    if (!old) {
        return;
    }
    const auto run = std::exchange(run_, nullptr);
    // The file goes at once, so nobody tries to connect while the last
    // request finishes; the connection loop ends and closes what it reads.
    // One that another app has put in its place (while the folder was gone,
    // say) is that app's, and stays.
    run->waker->wake();
    SocketTransport::removeIfStill(core_->socketURL, socketFile);
    connectionThread_.join();
    CoreTypes::Clock& clock = *core_->options.clock;
    if (!run->finished.receiveFor(clock, core_->options.stopTimeout)) {
        std::lock_guard lock(run->connectionMutex);
        run->cutOff.request_stop();
        if (run->connection >= 0 && !run->writing) {
            (void)::shutdown(run->connection, SHUT_RDWR);
        }
    }
    replyThread_.join();
    // A handler call that was cut off still runs: wait for it, so no thread
    // of the server outlives the stop.
    core_->workers->joinAll();
    // The listener is closed only once every thread is gone, so none can use
    // a descriptor number that was closed and handed out again.
    ::close(*old);
    Log::automation().info("CLI socket stopped");
}

}  // namespace norvane::Automation
