// Runs the screenshot program into a temporary folder, then checks that
// every scene it lists has a light and a dark picture and that no picture is
// one flat colour (a blank render). With --homes, checks instead that the
// home the program makes for itself goes with it: at once when it is asked
// to stop, and at the next run when it was killed outright.

#include <signal.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <cstdio>
#include <functional>

#include "TestSupport/TestEnvironment.hpp"

namespace {

bool isFlat(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

/// The screenshot program's environment: offscreen, none of the caller's
/// settings (which choose Qt's platform, theme and scaling), and a home and
/// runtime folder of its own, where the file dialog's scene keeps its
/// history.
QProcessEnvironment programEnvironment(const QString& home) {
    QProcessEnvironment environment;
    for (const auto& [name, value] : norvane::testing::startedProgramEnvironment()) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    const QString runtime = QString::fromStdString(
        norvane::testing::privateFolder(home.toStdString(), "runtime").string());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

QString run(const QString& program, const QStringList& arguments, const QString& home, bool* ok) {
    QProcess process;
    process.setProcessEnvironment(programEnvironment(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    *ok = process.waitForFinished(200'000) && process.exitStatus() == QProcess::NormalExit &&
          process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

/// Whether `condition` came true within a minute.
bool waitUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(60'000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(2);
    }
    return true;
}

int checkHomes(const QString& program) {
    const QTemporaryDir home;
    const QTemporaryDir temporary;
    const QTemporaryDir pictures;
    QProcessEnvironment environment = programEnvironment(home.path());
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    const auto homes = [&] {
        return QDir(temporary.path())
            .entryList({QStringLiteral("norvane-shots-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    // Made once the program holds it; from then on a signal has it go.
    const auto homeMade = [&] {
        const QStringList made = homes();
        return made.size() == 1 && QDir(temporary.filePath(made.front())).exists("home");
    };
    const auto start = [&](QProcess& process, const QStringList& arguments) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
    };
    int failures = 0;
    const auto expect = [&](bool holds, const char* what) {
        if (!holds) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };

    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        std::fprintf(stderr, "signal %d\n", signal);
        QProcess rendering;
        start(rendering, {pictures.path()});
        if (!waitUntil(homeMade)) {
            expect(false, "the program made its home");
            rendering.kill();
            rendering.waitForFinished(60'000);
            continue;
        }
        // Another run while this one renders leaves its home alone.
        QProcess listing;
        start(listing, {QStringLiteral("--list")});
        expect(listing.waitForFinished(60'000) && listing.exitCode() == 0, "the listing ran");
        expect(homeMade(), "a running program's home outlives another run");

        ::kill(static_cast<pid_t>(rendering.processId()), signal);
        expect(rendering.waitForFinished(60'000), "the program ended");
        expect(rendering.exitStatus() == QProcess::CrashExit, "the program ended by the signal");
        if (signal == SIGKILL) {
            expect(homes().size() == 1, "a killed program cannot remove its home");
            QProcess next;
            start(next, {QStringLiteral("--list")});
            expect(next.waitForFinished(60'000) && next.exitCode() == 0, "the next run ran");
        }
        expect(homes().isEmpty(), "no home is left");
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const norvane::testing::InProcessQtEnvironment environment;
    QGuiApplication app(argc, argv);
    if (argc == 3 && QLatin1String(argv[1]) == QLatin1String("--homes")) {
        return checkHomes(QString::fromLocal8Bit(argv[2]));
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: ScreenshotCheck [--homes] <NorvaneScreenshots>\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const QTemporaryDir home;
    bool ok = false;
    const QStringList scenes = run(program, {QStringLiteral("--list")}, home.path(), &ok)
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!ok || scenes.isEmpty()) {
        std::fprintf(stderr, "the program listed no scenes\n");
        return 1;
    }
    QTemporaryDir folder;
    run(program, {folder.path()}, home.path(), &ok);
    if (!ok) {
        std::fprintf(stderr, "the program failed\n");
        return 1;
    }
    int failures = 0;
    for (const QString& scene : scenes) {
        for (const char* appearance : {"light", "dark"}) {
            const QString path =
                folder.filePath(QStringLiteral("%1-%2.png").arg(scene, appearance));
            const QImage image(path);
            if (image.isNull()) {
                std::fprintf(stderr, "missing or unreadable: %s\n", qPrintable(path));
                ++failures;
            } else if (isFlat(image)) {
                std::fprintf(stderr, "one flat colour: %s\n", qPrintable(path));
                ++failures;
            }
        }
    }
    std::printf("%lld scenes checked, %d problems\n", static_cast<long long>(scenes.size()),
                failures);
    return failures == 0 ? 0 : 1;
}
