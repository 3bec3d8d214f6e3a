/*
 * Answers whether a platform plugin with a given key can be found, by listing folders and reading
 * plugin metadata. The public function collects the candidate folders, the explicit one first, and
 * the helper checks them one at a time until one has a match.
 */
#include "Automation/Views/PlatformPlugins.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLibrary>
#include <QtCore/QPluginLoader>
#include <QtCore/QStringList>

namespace norvane::Automation::Views {

namespace {

/// The interface every platform plugin of Qt 6 declares.
QString platformPluginInterface() {
    return QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3");
}

// A folder that does not exist lists no files and so counts as having no plugin.
bool folderHasPlugin(const QString& folder, const QString& key) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        // Judges by file name alone, which spares opening files that cannot be plugins.
        if (!QLibrary::isLibrary(name)) {
            continue;
        }
        // metaData() reads the plugin's file; it loads no code.
        const QJsonObject metaData = QPluginLoader(dir.filePath(name)).metaData();
        // A library that is no Qt plugin yields empty metadata, so its missing IID fails here too.
        // Plugins of other kinds are passed over even if one of their keys has the wanted name.
        if (metaData.value(QStringLiteral("IID")).toString() != platformPluginInterface()) {
            continue;
        }
        const QJsonArray keys = metaData.value(QStringLiteral("MetaData"))
                                    .toObject()
                                    .value(QStringLiteral("Keys"))
                                    .toArray();
        // One plugin can declare several keys, and a match on one of them is enough.
        for (const auto& pluginKey : keys) {
            if (pluginKey.toString().compare(key, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool isPlatformPluginInstalled(std::string_view key, const std::string& pluginPath) {
    // The length is passed along because a string_view need not end in a null character.
    const QString wanted = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    QStringList folders;
    if (!pluginPath.empty()) {
        folders.append(
            QString::fromLocal8Bit(pluginPath.data(), static_cast<qsizetype>(pluginPath.size())));
    }
    for (const QString& path : QCoreApplication::libraryPaths()) {
        folders.append(path + QStringLiteral("/platforms"));
    }
    for (const QString& folder : folders) {
        if (folderHasPlugin(folder, wanted)) {
            return true;
        }
    }
    return false;
}

}  // namespace norvane::Automation::Views
