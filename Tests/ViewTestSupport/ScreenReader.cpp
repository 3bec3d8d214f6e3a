/*
 * Plays an assistive client inside a test: it switches accessibility on, receives Qt's
 * accessibility events and keeps the texts it has read from each node. read walks a tree and
 * stores name, description and value under the node's accessible id; hear logs each event and
 * refreshes the kept text that the event announces. stale then compares the kept texts with what
 * the nodes say now, so a change made without its event shows up. Qt calls a plain function with
 * no object, so the one live reader is found through a global pointer.
 */
#include "ViewTestSupport/ScreenReader.hpp"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtCore/QMetaEnum>
#include <cstdio>
#include <cstdlib>

namespace norvane::testing {

namespace {

// The reader that events are passed to, null while none is alive. It is set before the handler is
// installed and cleared after the handler is removed.
ScreenReader* current = nullptr;

/// Qt's own switch, which the platform's accessibility bridge turns on when a
/// client appears. The offscreen platform has the switch but no bridge.
QPlatformAccessibility* platformAccessibility() {
    // Either the integration or its accessibility object may be absent. Callers take null to mean
    // that there is no switch to turn.
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration != nullptr ? integration->accessibility() : nullptr;
}

// A node without a value interface gives an empty string, so stale sees no difference for it.
QString valueOf(QAccessibleInterface* node) {
    QAccessibleValueInterface* value = node->valueInterface();
    return value != nullptr ? value->currentValue().toString() : QString();
}

// The label that stale puts before each difference, made when the node is read, so it shows the
// name the node had then. A role without an enum key and a node without a QObject get a
// placeholder, because either pointer can be null.
std::string describe(QAccessibleInterface* node) {
    const char* role = QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role());
    const QObject* object = node->object();
    return std::string(role != nullptr ? role : "?") + " \"" +
           node->text(QAccessible::Name).toStdString() + "\" (" +
           (object != nullptr ? object->metaObject()->className() : "no object") + ")";
}

}  // namespace

ScreenReader::ScreenReader() {
    // A second would take the first one's events, and going, leave it deaf:
    // a test that makes one is wrong in every build, release ones included.
    if (current != nullptr) {
        std::fprintf(stderr, "ScreenReader: a second reader while one is alive\n");
        std::abort();
    }
    current = this;
    if (QPlatformAccessibility* platform = platformAccessibility()) {
        // The earlier state is remembered so that the destructor can put it back and not simply
        // switch accessibility off.
        wasActive_ = platform->isActive();
        platform->setActive(true);
    }
    // Installed once current is set, so the first event already has a reader to go to. The handler
    // it replaces is kept for the destructor and gets no events while this reader lives.
    previous_ = QAccessible::installUpdateHandler(&ScreenReader::handle);
}

ScreenReader::~ScreenReader() {
    // Undoes the constructor's steps in reverse order, so no event is still being sent here when
    // current is cleared.
    QAccessible::installUpdateHandler(previous_);
    if (QPlatformAccessibility* platform = platformAccessibility()) {
        platform->setActive(wasActive_);
    }
    current = nullptr;
}

void ScreenReader::handle(QAccessibleEvent* event) {
    if (current != nullptr) {
        current->hear(event);
    }
}

// Logs each event, but changes kept texts only for a node that read has stored before. A node
// first met through an event is not added to kept_.
void ScreenReader::hear(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    // A node that is going away is asked nothing, as a bridge asks nothing.
    if (type == QAccessible::ObjectDestroyed) {
        // Id 0 marks an event whose node could not be asked. The heard lookup never returns such
        // entries.
        heard_.push_back({type, 0, {}});
        return;
    }
    QAccessibleInterface* node = event->accessibleInterface();
    if (node == nullptr || !node->isValid()) {
        heard_.push_back({type, 0, {}});
        return;
    }
    const QAccessible::Id id = QAccessible::uniqueId(node);
    const auto kept = kept_.find(id);
    // Points into the map, so the assignments below change the stored entry itself. Nothing is
    // inserted while it is in use.
    Kept* mine = kept != kept_.end() ? &kept->second : nullptr;
    // Each change is read from the node as it comes, as a bridge reads it.
    QString text;
    switch (type) {
        case QAccessible::NameChanged:
            text = node->text(QAccessible::Name);
            if (mine != nullptr) {
                mine->name = text;
            }
            break;
        case QAccessible::DescriptionChanged:
            text = node->text(QAccessible::Description);
            if (mine != nullptr) {
                mine->description = text;
            }
            break;
        case QAccessible::ValueChanged:
            text = valueOf(node);
            if (mine != nullptr) {
                mine->value = text;
                // Qt's desktop bridge tells a combo box's new value as a
                // change of its name, which is its current text there.
                if (node->role() == QAccessible::ComboBox) {
                    // Only the kept name follows the new value; the logged text remains the value.
                    // Otherwise stale would report a name that the value event had already told.
                    mine->name = node->text(QAccessible::Name);
                }
            }
            break;
        default:
            // Any other event is logged with the node's name and changes nothing that is kept.
            text = node->text(QAccessible::Name);
            break;
    }
    heard_.push_back({type, id, text});
}

void ScreenReader::read(QWidget* widget) {
    read(QAccessible::queryAccessibleInterface(widget));
}

void ScreenReader::read(QAccessibleInterface* node) {
    if (node != nullptr) {
        keep(node, 0);
    }
}

// Stores a node before visiting its children, so a child that leads back to it finds the id and
// stops. An id already kept is skipped with everything below it, which also means that a second
// read does not refresh texts; only events do. The root has depth 0, so at most 41 levels are
// stored.
void ScreenReader::keep(QAccessibleInterface* node, int depth) {
    const QAccessible::Id id = QAccessible::uniqueId(node);
    if (depth > 40 || !node->isValid() || kept_.contains(id)) {
        return;
    }
    kept_[id] = {node->text(QAccessible::Name), node->text(QAccessible::Description), valueOf(node),
                 describe(node)};
    const int count = node->childCount();
    for (int i = 0; i < count; ++i) {
        if (QAccessibleInterface* child = node->child(i)) {
            keep(child, depth + 1);
        }
    }
}

// Gives up to three lines for each node, one for each text that differs, ending for example in:
// name kept "Open", now "Close". An empty list means that every kept node still there matches.
std::vector<std::string> ScreenReader::stale() const {
    std::vector<std::string> lines;
    for (const auto& entry : kept_) {
        // A plain reference, not a structured binding: clang before 16 lets
        // no lambda capture a binding.
        const Kept& kept = entry.second;
        QAccessibleInterface* node = QAccessible::accessibleInterface(entry.first);
        // A node that has gone since it was read has no present text to compare with, so it is
        // passed over.
        if (node == nullptr || !node->isValid()) {
            continue;
        }
        const auto compare = [&](const char* what, const QString& then, const QString& now) {
            if (then != now) {
                lines.push_back(kept.about + ": " + what + " kept \"" + then.toStdString() +
                                "\", now \"" + now.toStdString() + "\"");
            }
        };
        compare("name", kept.name, node->text(QAccessible::Name));
        compare("description", kept.description, node->text(QAccessible::Description));
        compare("value", kept.value, valueOf(node));
    }
    return lines;
}

// An empty string may mean a null interface, a node never read or a name that was empty when kept;
// the caller cannot tell these apart.
QString ScreenReader::keptName(QWidget* widget) const {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    const auto it = node != nullptr ? kept_.find(QAccessible::uniqueId(node)) : kept_.end();
    return it == kept_.end() ? QString() : it->second.name;
}

QString ScreenReader::keptDescription(QWidget* widget) const {
    return keptDescription(QAccessible::queryAccessibleInterface(widget));
}

QString ScreenReader::keptDescription(QAccessibleInterface* node) const {
    // A missing interface is turned into the end iterator, so it takes the same path as a node
    // never read.
    const auto it = node != nullptr ? kept_.find(QAccessible::uniqueId(node)) : kept_.end();
    return it == kept_.end() ? QString() : it->second.description;
}

std::vector<ScreenReader::Heard> ScreenReader::heard(QAccessibleInterface* node,
                                                     QAccessible::Event type) const {
    std::vector<Heard> found;
    // A null node gets id 0, the same id that events without a readable node carry. The test for a
    // non-zero id below keeps the two from matching, so a null node gives an empty list.
    const QAccessible::Id id = node != nullptr ? QAccessible::uniqueId(node) : 0;
    for (const Heard& heard : heard_) {
        if (heard.type == type && heard.id == id && id != 0) {
            found.push_back(heard);
        }
    }
    return found;
}

std::vector<ScreenReader::Heard> ScreenReader::heard(QWidget* widget,
                                                     QAccessible::Event type) const {
    return heard(QAccessible::queryAccessibleInterface(widget), type);
}

}  // namespace norvane::testing
