// Writes a PNG of every registered scene in the light and the dark palette.
//
//   NorvaneScreenshots <folder>            render every scene into <folder>
//   NorvaneScreenshots <folder> <scene>... render only the named scenes
//   NorvaneScreenshots --list              print the scene names, one a line

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "CoreTypes/Support/FileLock.hpp"
#include "CoreTypes/Support/TemporaryFolder.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "NorvaneScreenshots/RegisteredScenes.hpp"

namespace {

namespace fs = std::filesystem;

/// The signal that asked the program to stop, if any: it stops between
/// scenes, so that its home is removed, and then ends by that signal.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void askToStop(int signal) {
    stopSignal = signal;
}

void stopOnQuitSignals() {
    struct sigaction action {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

constexpr const char* kHomePrefix = "norvane-shots-";
/// Held locked while the program runs: a home whose file nobody holds was
/// left by a run killed outright.
constexpr const char* kRunningFile = ".running";

/// Removes the homes that runs killed outright (SIGKILL, a test's timeout)
/// left in `temporary`; never one whose run still holds it.
void sweepLeftHomes(const fs::path& temporary) {
    std::error_code ec;
    for (fs::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat st {};
        if (!name.starts_with(kHomePrefix) || name.size() != std::strlen(kHomePrefix) + 6 ||
            ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            continue;
        }
        // A home without the file is being made, or is no home of ours.
        const int fd = ::open((it->path() / kRunningFile).c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const int locked = norvane::CoreTypes::tryExclusiveLock(::flock, fd);
        if (locked == 0) {
            std::error_code removed;
            fs::remove_all(it->path(), removed);
            if (removed) {
                std::fprintf(stderr, "cannot remove %s, left by an earlier run: %s\n",
                             it->path().c_str(), removed.message().c_str());
            }
        } else if (norvane::CoreTypes::fileLocksUnsupported(locked)) {
            std::fprintf(stderr, "%s is left as it is: its file system cannot lock (%s)\n",
                         it->path().c_str(), std::strerror(locked));
        }
        ::close(fd);
    }
}

/// A home of the program's own while it runs, removed at its end. The
/// scenes' windows keep what Qt keeps for a person there (the file dialog's
/// history names the folder the program was run from), which is no
/// business of the caller's home. Where no temporary folder can be made,
/// the program says so and renders in the caller's.
class OwnHome {
public:
    OwnHome() {
        const auto temporary = norvane::CoreTypes::useUsableTemporaryFolder();
        if (temporary.path && !temporary.passedOver.empty()) {
            std::fprintf(stderr, "temporary files go to %s, passing over %s\n",
                         temporary.path->c_str(), temporary.passedOver.c_str());
        }
        if (temporary.path) {
            sweepLeftHomes(*temporary.path);
            folder_ = std::make_unique<QTemporaryDir>(
                QFile::decodeName(temporary.path->c_str()) + QStringLiteral("/") +
                QLatin1String(kHomePrefix) + QStringLiteral("XXXXXX"));
            // Named plainly, as the file dialog's side bar shows it.
            if (folder_->isValid() && holdWhileRunning() &&
                QDir(folder_->path()).mkdir(QStringLiteral("home"))) {
                qputenv("HOME", QFile::encodeName(folder_->filePath(QStringLiteral("home"))));
                // Derived from the home again.
                for (const char* name :
                     {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
                    qunsetenv(name);
                }
                return;
            }
        }
        std::fprintf(stderr, "no home of its own (%s): the scenes keep their settings in yours\n",
                     folder_ ? qPrintable(folder_->errorString()) : temporary.passedOver.c_str());
    }
    ~OwnHome() {
        if (running_ >= 0) {
            ::close(running_);
        }
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

private:
    /// Where the file system cannot lock, the home is still used: it is
    /// removed at the end as before, and only a killed run's stays.
    bool holdWhileRunning() {
        const QByteArray path = QFile::encodeName(folder_->filePath(QLatin1String(kRunningFile)));
        // Locked under another name first: a sweep that found the file
        // before its lock was taken would take the home of a live run.
        const QByteArray staged = path + "-new";
        running_ = ::open(staged.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (running_ < 0) {
            return false;
        }
        const int locked = norvane::CoreTypes::tryExclusiveLock(::flock, running_);
        if (locked != 0) {
            std::fprintf(stderr, "cannot lock %s (%s): a run killed outright leaves its home\n",
                         path.constData(), std::strerror(locked));
        }
        return ::rename(staged.constData(), path.constData()) == 0;
    }

    std::unique_ptr<QTemporaryDir> folder_;
    int running_ = -1;
};

/// Renders what the arguments ask for; the exit status.
int run(int argc, char** argv) {
    using norvane::DesignSystem::Views::SceneRegistry;
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Pictures show where things come to rest.
    norvane::DesignSystem::NVMotion::setReduceMotion(true);

    SceneRegistry registry;
    norvane::App::registerAllScenes(registry);

    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() == 1 && args.front() == QLatin1String("--list")) {
        for (const auto& scene : registry.scenes()) {
            std::printf("%s\n", scene.name.c_str());
        }
        return 0;
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: NorvaneScreenshots <folder> [scene...] | --list\n");
        return 2;
    }
    const QString folder = args.front();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", folder.toLocal8Bit().constData());
        return 1;
    }
    std::set<std::string> wanted;
    for (const QString& name : args.mid(1)) {
        wanted.insert(name.toStdString());
    }
    try {
        for (const auto& scene : registry.scenes()) {
            if (stopSignal != 0) {
                return 1;
            }
            if (!wanted.empty() && !wanted.contains(scene.name)) {
                continue;
            }
            for (const QString& file : norvane::DesignSystem::Views::renderScene(scene, folder)) {
                std::printf("%s\n", file.toLocal8Bit().constData());
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Before the home is made: a signal from then on ends the program only
    // once the home is gone.
    stopOnQuitSignals();
    int status = 0;
    {
        const OwnHome home;
        status = run(argc, argv);
    }
    if (stopSignal != 0) {
        std::signal(stopSignal, SIG_DFL);
        std::raise(stopSignal);
    }
    return status;
}
