/*
 * Supplies the load, change and save sequence behind update, with no locking of its own.
 */
#include "CoreTypes/Protocols/ConfigStoring.hpp"

namespace norvane::CoreTypes {

Config ConfigStoring::update(const ConfigChange& change, ConfigWrite write) {
    return updating([this] { return load().config; }, [this](const Config& c) { save(c); }, change,
                    write);
}

Config ConfigStoring::updating(const std::function<Config()>& load,
                               const std::function<void(const Config&)>& save,
                               const ConfigChange& change, ConfigWrite write) {
    const Config loaded = load();
    // The change works on a copy, so the loaded document remains for the comparison below; an
    // exception from it leaves before save.
    Config next = loaded;
    change(next);
    if (write == ConfigWrite::whenChanged && next == loaded) {
        return next;
    }
    save(next);
    return next;
}

}  // namespace norvane::CoreTypes
