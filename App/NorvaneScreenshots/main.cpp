// Writes a PNG of every registered scene in the light and the dark palette.
//
//   NorvaneScreenshots <folder>            render every scene into <folder>
//   NorvaneScreenshots <folder> <scene>... render only the named scenes
//   NorvaneScreenshots --list              print the scene names, one a line

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>

#include "CoreTypes/Support/TemporaryFolder.hpp"
#include "DesignSystem/Tokens/NVMotion.hpp"
#include "NorvaneScreenshots/RegisteredScenes.hpp"

namespace {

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
            folder_ = std::make_unique<QTemporaryDir>(QFile::decodeName(temporary.path->c_str()) +
                                                      QStringLiteral("/norvane-shots-XXXXXX"));
            // Named plainly, as the file dialog's side bar shows it.
            if (folder_->isValid() && QDir(folder_->path()).mkdir(QStringLiteral("home"))) {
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

private:
    std::unique_ptr<QTemporaryDir> folder_;
};

}  // namespace

int main(int argc, char** argv) {
    using norvane::DesignSystem::Views::SceneRegistry;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const OwnHome home;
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
