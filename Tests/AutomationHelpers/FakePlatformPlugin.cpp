// A file that declares itself a Qt platform plugin with the key
// "Norvane-Fake" and is nothing more: the plugin lookup's tests find it in a
// folder of its own, where the lookup reads its metadata and loads nothing.

#include <QtCore/QObject>
#include <QtCore/QtPlugin>

class FakePlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "FakePlatformPlugin.json")
};

#include "FakePlatformPlugin.moc"
