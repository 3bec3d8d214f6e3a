#pragma once

// A screen reader in the test's own process. Offscreen, Qt sends no
// accessibility event at all until a client is there: this turns its
// accessibility on, as a reader's presence does on a desktop, and hears
// every event the app sends. Like Orca, it keeps what it has read of each
// node and reads a text again only when an event says that text changed,
// so a change made without its event shows as a stale text.

#include <QtGui/QAccessible>
#include <QtWidgets/QWidget>
#include <map>
#include <string>
#include <vector>

namespace norvane::testing {

class ScreenReader {
public:
    /// What an event said, read when it came, as a reader reads it.
    struct Heard {
        QAccessible::Event type;
        QAccessible::Id id = 0;
        /// The name, description or value that the event announced; the
        /// node's name for other events.
        QString text;
    };

    /// One per process at a time; accessibility is as it was once it goes.
    ScreenReader();
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    /// Reads `widget`'s node and every node below it, and keeps what it read.
    void read(QWidget* widget);
    void read(QAccessibleInterface* node);

    /// The kept nodes, still there, whose name, description or value is no
    /// longer what the reader kept: one line each, saying what it kept and
    /// what the node says now. Empty when the reader's view is right.
    [[nodiscard]] std::vector<std::string> stale() const;

    /// What the reader keeps of `widget`'s node; empty when it never read it.
    [[nodiscard]] QString keptName(QWidget* widget) const;
    [[nodiscard]] QString keptDescription(QWidget* widget) const;
    [[nodiscard]] QString keptDescription(QAccessibleInterface* node) const;

    /// Every event heard since the last `forget()`.
    [[nodiscard]] const std::vector<Heard>& heard() const { return heard_; }
    /// The events of `type` about `node`, in order.
    [[nodiscard]] std::vector<Heard> heard(QAccessibleInterface* node,
                                           QAccessible::Event type) const;
    [[nodiscard]] std::vector<Heard> heard(QWidget* widget, QAccessible::Event type) const;
    void forget() { heard_.clear(); }

private:
    struct Kept {
        QString name;
        QString description;
        QString value;
        std::string about;
    };

    static void handle(QAccessibleEvent* event);
    void hear(QAccessibleEvent* event);
    void keep(QAccessibleInterface* node, int depth);

    std::map<QAccessible::Id, Kept> kept_;
    std::vector<Heard> heard_;
    QAccessible::UpdateHandler previous_ = nullptr;
    bool wasActive_ = false;
};

}  // namespace norvane::testing
