// Runs the screenshot program into a temporary folder, then checks that
// every scene it lists has a light and a dark picture and that no picture is
// one flat colour (a blank render).

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <cstdio>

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

}  // namespace

int main(int argc, char** argv) {
    const norvane::testing::InProcessQtEnvironment environment;
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ScreenshotCheck <NorvaneScreenshots>\n");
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
