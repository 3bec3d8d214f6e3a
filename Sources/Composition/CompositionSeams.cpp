/*
 * Passes calls from the settings effects on to the group engine and the brightness-key
 * interceptor; the adapters share ownership of those targets and keep no other state.
 */
#include "Composition/CompositionSeams.hpp"

#include <utility>

namespace norvane::Composition {

GroupEngineSeams::GroupEngineSeams(std::shared_ptr<GroupEngine::GroupEngine> engine)
    : engine_(std::move(engine)) {}

void GroupEngineSeams::enforceVirtualDisplayKillSwitch() {
    // A restore that could not put the layout back has logged why; the
    // settings have nothing to add.
    (void)engine_->enforceVirtualDisplayKillSwitch();
}

void GroupEngineSeams::startAutoCapture(StoredGroup stored, CaptureHandler handler) {
    // Both callables are moved on, so the adapter holds neither once the call returns.
    engine_->startAutoCapture(std::move(stored), std::move(handler));
}

void GroupEngineSeams::stopAutoCapture() {
    engine_->stopAutoCapture();
}

void GroupEngineSeams::startModeProtection() {
    engine_->startModeProtection();
}

BrightnessInterceptorSeam::BrightnessInterceptorSeam(
    std::shared_ptr<Automation::BrightnessKeyInterceptor> interceptor)
    : interceptor_(std::move(interceptor)) {}

Automation::BrightnessInterceptionOutcome BrightnessInterceptorSeam::start(
    const CoreTypes::AppSettings& settings) {
    // The outcome is returned as it is, which leaves acting on it to the caller.
    return interceptor_->start(settings);
}

void BrightnessInterceptorSeam::stop() {
    interceptor_->stop();
}

}  // namespace norvane::Composition
