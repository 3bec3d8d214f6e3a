#pragma once

#include <memory>
#include <optional>

#include "CoreTypes/Model/Config.hpp"
#include "CoreTypes/Model/ExtraDockSettings.hpp"
#include "CoreTypes/Model/GroupEngineState.hpp"
#include "CoreTypes/Protocols/ConfigStoring.hpp"
#include "CoreTypes/Protocols/GroupActivating.hpp"
#include "CoreTypes/Support/MainQueue.hpp"
#include "CoreTypes/Support/MainQueueFollower.hpp"
#include "ExtraDocks/Coordinator/ExtraDockCoordinator.hpp"

namespace norvane::Composition {

/// The extra docks as the composition root drives them. Main thread only.
class ExtraDockApplying {
public:
    virtual ~ExtraDockApplying() = default;
    /// Called even with the settings applied last; the docks decide what
    /// changes.
    virtual void apply(const CoreTypes::ExtraDockSettings& settings) = 0;
    virtual void stop() = 0;
};

/// The extra-dock coordinator behind that seam.
class ExtraDockCoordinatorAdapter final : public ExtraDockApplying {
public:
    explicit ExtraDockCoordinatorAdapter(std::shared_ptr<ExtraDocks::ExtraDockCoordinator> docks)
        : docks_(std::move(docks)) {}
    void apply(const CoreTypes::ExtraDockSettings& settings) override { docks_->apply(settings); }
    void stop() override { docks_->stop(); }
    [[nodiscard]] const std::shared_ptr<ExtraDocks::ExtraDockCoordinator>& coordinator() const {
        return docks_;
    }

private:
    std::shared_ptr<ExtraDocks::ExtraDockCoordinator> docks_;
};

/// Hands the extra docks the settings of the group that is active now: the
/// active group's while one is active, the defaults (off) when the engine is
/// idle, and nothing while it is between states or after a failed switch.
/// Main thread only.
class ExtraDockWiring {
public:
    ExtraDockWiring(std::shared_ptr<ExtraDockApplying> docks,
                    std::shared_ptr<CoreTypes::GroupActivating> engine,
                    std::shared_ptr<CoreTypes::ConfigStoring> store,
                    std::shared_ptr<CoreTypes::MainQueue> mainQueue);

    /// Applies for the engine's present state, then follows its later
    /// `active`, `failed` and `idle` states (the stream does not replay, so a
    /// group activated before this call gets its docks here). A second call
    /// replaces the observation.
    void start();
    /// Ends the observation; the docks keep what they have.
    void stopObserving();

    /// Applies the settings for `state` (else the engine's present state),
    /// reading the groups from `config` (else loading it; a failed load
    /// applies nothing).
    void apply(const std::optional<CoreTypes::Config>& config,
               const std::optional<CoreTypes::GroupEngineState>& state);

private:
    std::shared_ptr<ExtraDockApplying> docks_;
    std::shared_ptr<CoreTypes::GroupActivating> engine_;
    std::shared_ptr<CoreTypes::ConfigStoring> store_;
    std::shared_ptr<CoreTypes::MainQueue> mainQueue_;
    CoreTypes::MainQueueFollower<CoreTypes::GroupEngineState> observation_;
};

}  // namespace norvane::Composition
