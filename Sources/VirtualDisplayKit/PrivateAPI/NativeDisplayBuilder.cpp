/*
 * Turns a recipe into a held platform display by sending messages to objects of the private
 * classes. The order is fixed: a filled descriptor, a display initialised from it, settings
 * applied to that display, and last the wrapper that holds it. The helpers signal refusal with
 * nullptr, and build turns that into an exception: creationFailed up to the display's
 * initialisation, configurationRejected from the settings on.
 */
#include "VirtualDisplayKit/PrivateAPI/NativeDisplayBuilder.hpp"

#include <string>
#include <vector>

#include "CoreTypes/Errors/VirtualDisplayError.hpp"
#include "VirtualDisplayKit/PrivateAPI/NativeVirtualDisplay.hpp"

namespace norvane::VirtualDisplayKit {

using CoreTypes::DynamicRange;
using CoreTypes::VirtualDisplayError;

namespace {

constexpr std::uint32_t kTransferFunction = 1;

std::string refusedDescriptorReason(const VirtualDisplayRecipe& recipe) {
    return "the display interface refused a descriptor of " + std::to_string(recipe.maxPixelsWide) +
           "x" + std::to_string(recipe.maxPixelsHigh) + " at " +
           std::to_string(static_cast<std::int64_t>(recipe.ppi)) + " PPI";
}

}  // namespace

Platform::ObjectRef NativeDisplayBuilder::allocate(const Platform::ClassRef& cls) const {
    return api_.runtime->allocate(cls);
}

Platform::ObjectRef NativeDisplayBuilder::makeDescriptor(const VirtualDisplayRecipe& recipe) const {
    auto object =
        CGVirtualDisplayDescriptorInterface(api_.runtime, allocate(api_.descriptorType)).init();
    if (!object) {
        return nullptr;
    }
    // The setters go to the object that init returned, not to the allocated one, because an
    // initialiser may hand back a different object.
    const CGVirtualDisplayDescriptorInterface descriptor(api_.runtime, object);
    descriptor.setQueue(queue_);
    descriptor.setName(recipe.name);
    descriptor.setMaxPixelsWide(recipe.maxPixelsWide);
    descriptor.setMaxPixelsHigh(recipe.maxPixelsHigh);
    descriptor.setSizeInMillimeters(recipe.sizeInMillimeters);
    descriptor.setSerialNum(recipe.serialNumber);
    descriptor.setVendorID(recipe.vendorID);
    descriptor.setProductID(recipe.productID);
    applyOptionalProperties(descriptor, recipe.serialNumber);
    return object;
}

void NativeDisplayBuilder::applyOptionalProperties(
    const CGVirtualDisplayDescriptorInterface& descriptor, std::uint32_t serialNumber) const {
    // The questions below are put only to a class that derives from the root class. For any other
    // class the optional properties are skipped together, and the descriptor keeps what
    // makeDescriptor has set.
    if (!api_.runtime->derivesFromRootClass(api_.descriptorType)) {
        return;
    }
    // Older systems lack some of these; the display works without them.
    if (descriptor.responds("setSerialNumber:")) {
        // The same number has already gone out through setSerialNum:, which the resolver requires;
        // this spelling is an extra for systems that answer it.
        descriptor.setSerialNumber(serialNumber);
    }
    if (descriptor.responds("setRedPrimary:")) {
        descriptor.setRedPrimary(kRedPrimary);
    }
    if (descriptor.responds("setGreenPrimary:")) {
        descriptor.setGreenPrimary(kGreenPrimary);
    }
    if (descriptor.responds("setBluePrimary:")) {
        descriptor.setBluePrimary(kBluePrimary);
    }
    if (descriptor.responds("setWhitePoint:")) {
        descriptor.setWhitePoint(kWhitePoint);
    }
}

Platform::ObjectRef NativeDisplayBuilder::makeSettings(const VirtualDisplayRecipe& recipe) const {
    auto object =
        CGVirtualDisplaySettingsInterface(api_.runtime, allocate(api_.settingsType)).init();
    if (!object) {
        return nullptr;
    }
    const auto& runtime = *api_.runtime;
    // Both high and reference range ask for the transfer function; reference also sets a flag of
    // its own further down.
    const bool wantsTransferFunction =
        recipe.dynamicRange == DynamicRange::high || recipe.dynamicRange == DynamicRange::reference;
    // This is asked of the class, once for all modes. Where the longer initialiser is missing, a
    // high-range recipe falls back to the plain one instead of failing.
    const bool modeTakesTransferFunction =
        runtime.derivesFromRootClass(api_.modeType) &&
        runtime.instancesRespond(api_.modeType,
                                 "initWithWidth:height:refreshRate:transferFunction:");
    std::vector<Platform::ObjectRef> modes;
    modes.reserve(recipe.modes.size());
    for (const auto& spec : recipe.modes) {
        const CGVirtualDisplayModeInterface mode(api_.runtime, allocate(api_.modeType));
        auto made =
            wantsTransferFunction && modeTakesTransferFunction
                ? mode.initWithWidth(spec.width, spec.height, spec.refreshRate, kTransferFunction)
                : mode.initWithWidth(spec.width, spec.height, spec.refreshRate);
        // One refused mode abandons the whole settings object, so a display is never configured
        // with just part of the recipe's modes.
        if (!made) {
            return nullptr;
        }
        modes.push_back(std::move(made));
    }
    const CGVirtualDisplaySettingsInterface settings(api_.runtime, object);
    settings.setModes(std::move(modes));
    settings.setHiDPI(recipe.hiDPI ? 1 : 0);
    settings.setRotation(recipe.rotation);
    // The flag is optional: on a system that does not answer it, the settings are still returned
    // and applied without it.
    if (recipe.dynamicRange == DynamicRange::reference &&
        runtime.derivesFromRootClass(api_.settingsType) &&
        runtime.instancesRespond(api_.settingsType, "setIsReference:")) {
        settings.setIsReference(true);
    }
    return object;
}

std::shared_ptr<RetainedDisplay> NativeDisplayBuilder::build(const VirtualDisplayRecipe& recipe) {
    const auto descriptor = makeDescriptor(recipe);
    if (!descriptor) {
        throw VirtualDisplayError::creationFailed(refusedDescriptorReason(recipe));
    }
    // The display has to exist before its settings are applied, since applySettings is a message
    // to the display itself. A failure after this point therefore has a display to give up, not
    // just a descriptor.
    auto displayObject = CGVirtualDisplayInterface(api_.runtime, allocate(api_.displayType))
                             .initWithDescriptor(descriptor);
    if (!displayObject) {
        throw VirtualDisplayError::creationFailed(refusedDescriptorReason(recipe));
    }
    const CGVirtualDisplayInterface display(api_.runtime, std::move(displayObject));
    const auto settings = makeSettings(recipe);
    // Null settings end the test early and are never sent to the display.
    if (!settings || !display.applySettings(settings)) {
        // Unwinding drops the only reference, which removes the display it made.
        throw VirtualDisplayError::configurationRejected();
    }
    // The wrapper reads the display ID once, while it is constructed, which here happens after the
    // settings were accepted.
    return std::make_shared<NativeVirtualDisplay>(std::move(display));
}

}  // namespace norvane::VirtualDisplayKit
