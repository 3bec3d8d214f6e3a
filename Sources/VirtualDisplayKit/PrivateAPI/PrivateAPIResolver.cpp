/*
 * Looks up the four private display classes and checks each against a table of required selectors.
 * The order is descriptor, mode, settings, display, and the first failure ends the search, so a
 * caller gets all four classes or nothing. Selectors that the builder asks about before sending
 * are not in the table, so lacking them does not fail a class.
 */
#include "VirtualDisplayKit/PrivateAPI/PrivateAPIResolver.hpp"

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::VirtualDisplayKit {

using CoreTypes::Log;

// Built once, on first use. A selector that is sent without asking first needs an entry here, or
// its absence goes unnoticed until the message is sent.
const PrivateAPIResolver::SelectorTable& PrivateAPIResolver::requiredSelectors() {
    static const SelectorTable table{
        {std::string(kDescriptorClass),
         {"init", "setQueue:", "setName:", "setMaxPixelsWide:", "setMaxPixelsHigh:",
          "setSizeInMillimeters:", "setSerialNum:", "setVendorID:", "setProductID:"}},
        {std::string(kModeClass), {"initWithWidth:height:refreshRate:"}},
        {std::string(kSettingsClass), {"init", "setModes:", "setHiDPI:", "setRotation:"}},
        {std::string(kDisplayClass), {"initWithDescriptor:", "applySettings:", "displayID"}},
    };
    return table;
}

Platform::ClassRef PrivateAPIResolver::validatedClass(std::string_view name) const {
    const std::string className(name);
    Platform::ClassRef cls = runtime_ ? runtime_->lookUpClass(name) : nullptr;
    // With a null runtime, cls is null too, and the short circuit keeps the runtime from being
    // dereferenced.
    if (!cls || !runtime_->derivesFromRootClass(cls)) {
        Log::virtualDisplay().log("private class %{public}s is absent", className.c_str());
        return nullptr;
    }
    // A name without a row in the table has no selectors to check and passes on the root class
    // test alone.
    for (const auto& [rowName, selectors] : requiredSelectors()) {
        if (rowName != name) {
            continue;
        }
        for (const auto& selector : selectors) {
            if (!runtime_->instancesRespond(cls, selector)) {
                Log::virtualDisplay().log("private class %{public}s lacks %{public}s",
                                          className.c_str(), selector.c_str());
                return nullptr;
            }
        }
    }
    return cls;
}

std::optional<ResolvedPrivateAPI> PrivateAPIResolver::resolve() const {
    ResolvedPrivateAPI api{runtime_, nullptr, nullptr, nullptr, nullptr};
    if (!(api.descriptorType = validatedClass(kDescriptorClass)) ||
        !(api.modeType = validatedClass(kModeClass)) ||
        !(api.settingsType = validatedClass(kSettingsClass)) ||
        !(api.displayType = validatedClass(kDisplayClass))) {
        return std::nullopt;
    }
    return api;
}

}  // namespace norvane::VirtualDisplayKit
