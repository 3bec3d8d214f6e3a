#pragma once

#include <QtWidgets/QWidget>
#include <memory>

#include "CoreTypes/Support/MainQueue.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace norvane::ExtraDocks::Views {

/// What the glass reads the reduce-transparency setting from, and where it
/// hears of its changes.
struct DockGlassEnvironment {
    std::shared_ptr<const Platform::Workspace> workspace;
    /// The default centre, where the display-options change is posted.
    std::shared_ptr<Platform::NotificationCenter> notifications;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue;
};

/// The row's background: a rounded rectangle with a hairline border and a
/// soft shadow. Qt has no behind-window blur, so the translucent form is the
/// window colour at a fixed alpha; while reduce transparency is on it is a
/// solid grey. A change of the setting repaints it in place.
class DockGlass : public QWidget {
public:
    DockGlass(qreal cornerRadius, DockGlassEnvironment environment, QWidget* parent = nullptr);
    ~DockGlass() override;

    [[nodiscard]] qreal cornerRadius() const { return cornerRadius_; }
    [[nodiscard]] bool reducesTransparency() const { return reducesTransparency_; }
    /// Re-reads the setting and repaints when it changed.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Link {
        DockGlass* glass;
    };

    qreal cornerRadius_;
    DockGlassEnvironment environment_;
    bool reducesTransparency_;
    // Reached from the notification's thread only through a weak reference,
    // and dereferenced on the main queue.
    std::shared_ptr<Link> link_;
    Platform::ObserverRegistration observers_;
};

}  // namespace norvane::ExtraDocks::Views
