/*
 * Two named notifications become one handler's false and true, each posted to the main queue. All
 * observers of a start belong to one Registration, so replacing or releasing that object ends them
 * together and also silences the calls they have already queued.
 */
#include "Composition/Watchers/SessionActivityMonitor.hpp"

#include <utility>

namespace norvane::Composition {

/// The observers of one start. Their handlers hop to the main queue; a hop
/// that lands after the registration is gone does nothing.
class SessionActivityMonitor::Registration {
public:
    explicit Registration(std::shared_ptr<Platform::NotificationCenter> center)
        : observers_(std::move(center)) {}

    void observe(const std::string& name, bool isActive, const Handler& handler,
                 const std::shared_ptr<CoreTypes::MainQueue>& mainQueue) {
        observers_.add(name, [alive = std::weak_ptr<void>(alive_), handler, mainQueue, isActive] {
            mainQueue->post([alive, handler, isActive] {
                // The handler was copied into the call, so it stays valid even if it stops the
                // monitor while running.
                if (alive.lock()) {
                    handler(isActive);
                }
            });
        });
    }

private:
    // Handlers hold this token weakly; its expiry marks the registration as gone.
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
    Platform::ObserverRegistration observers_;
};

SessionActivityMonitor::SessionActivityMonitor(
    std::shared_ptr<Platform::NotificationCenter> center, std::string resignedName,
    std::string becameActiveName, Handler handler, std::shared_ptr<CoreTypes::MainQueue> mainQueue)
    : center_(std::move(center)),
      resignedName_(std::move(resignedName)),
      becameActiveName_(std::move(becameActiveName)),
      handler_(std::move(handler)),
      mainQueue_(std::move(mainQueue)) {}

SessionActivityMonitor::~SessionActivityMonitor() = default;

void SessionActivityMonitor::start() {
    // The earlier observers go before new ones are added, so no notification is reported twice,
    // and their queued calls are dropped.
    registration_.reset();
    auto registration = std::make_unique<Registration>(center_);
    registration->observe(resignedName_, false, handler_, mainQueue_);
    registration->observe(becameActiveName_, true, handler_, mainQueue_);
    registration_ = std::move(registration);
}

void SessionActivityMonitor::stop() {
    registration_.reset();
}

}  // namespace norvane::Composition
