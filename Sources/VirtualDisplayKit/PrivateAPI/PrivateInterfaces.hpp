#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Geometry.hpp"
#include "Platform/VirtualDisplay/ObjectRuntime.hpp"

namespace norvane::VirtualDisplayKit {

/// Typed access to one object of a private platform class. The class itself
/// declares nothing; these views fix the selectors and argument kinds we
/// send, so that every use is a plain message with known types.
class PrivateObjectView {
public:
    PrivateObjectView(std::shared_ptr<Platform::ObjectRuntime> runtime, Platform::ObjectRef object)
        : runtime_(std::move(runtime)), object_(std::move(object)) {}

    [[nodiscard]] const Platform::ObjectRef& object() const { return object_; }
    [[nodiscard]] bool responds(std::string_view selector) const {
        return runtime_->responds(object_, selector);
    }

protected:
    Platform::MessageValue send(std::string_view selector,
                                std::vector<Platform::MessageValue> arguments = {}) const {
        return runtime_->send(object_, selector, std::move(arguments));
    }
    /// An initialiser's result: the object to use from now on, or nullptr.
    Platform::ObjectRef initialise(std::string_view selector,
                                   std::vector<Platform::MessageValue> arguments = {}) const;

private:
    std::shared_ptr<Platform::ObjectRuntime> runtime_;
    Platform::ObjectRef object_;
};

/// What the display is: name, pixel limits, physical size, identity numbers
/// and colour description.
class CGVirtualDisplayDescriptorInterface : public PrivateObjectView {
public:
    using PrivateObjectView::PrivateObjectView;

    Platform::ObjectRef init() const { return initialise("init"); }
    void setQueue(const Platform::DispatchQueue& queue) const { send("setQueue:", {queue}); }
    void setName(const std::string& name) const { send("setName:", {name}); }
    void setMaxPixelsWide(std::uint32_t v) const { send("setMaxPixelsWide:", {v}); }
    void setMaxPixelsHigh(std::uint32_t v) const { send("setMaxPixelsHigh:", {v}); }
    void setSizeInMillimeters(CoreTypes::Size v) const { send("setSizeInMillimeters:", {v}); }
    void setSerialNum(std::uint32_t v) const { send("setSerialNum:", {v}); }
    void setSerialNumber(std::uint32_t v) const { send("setSerialNumber:", {v}); }
    void setVendorID(std::uint32_t v) const { send("setVendorID:", {v}); }
    void setProductID(std::uint32_t v) const { send("setProductID:", {v}); }
    void setRedPrimary(CoreTypes::Point v) const { send("setRedPrimary:", {v}); }
    void setGreenPrimary(CoreTypes::Point v) const { send("setGreenPrimary:", {v}); }
    void setBluePrimary(CoreTypes::Point v) const { send("setBluePrimary:", {v}); }
    void setWhitePoint(CoreTypes::Point v) const { send("setWhitePoint:", {v}); }
};

/// One mode offered to the display.
class CGVirtualDisplayModeInterface : public PrivateObjectView {
public:
    using PrivateObjectView::PrivateObjectView;

    Platform::ObjectRef initWithWidth(std::uint32_t width, std::uint32_t height,
                                      double refreshRate) const {
        return initialise("initWithWidth:height:refreshRate:", {width, height, refreshRate});
    }
    Platform::ObjectRef initWithWidth(std::uint32_t width, std::uint32_t height, double refreshRate,
                                      std::uint32_t transferFunction) const {
        return initialise("initWithWidth:height:refreshRate:transferFunction:",
                          {width, height, refreshRate, transferFunction});
    }
};

/// The modes and flags applied to a display.
class CGVirtualDisplaySettingsInterface : public PrivateObjectView {
public:
    using PrivateObjectView::PrivateObjectView;

    Platform::ObjectRef init() const { return initialise("init"); }
    void setModes(std::vector<Platform::ObjectRef> modes) const {
        send("setModes:", {std::move(modes)});
    }
    void setHiDPI(std::uint32_t v) const { send("setHiDPI:", {v}); }
    void setRotation(std::uint32_t v) const { send("setRotation:", {v}); }
    void setIsReference(bool v) const { send("setIsReference:", {v}); }
};

/// The display itself; it stays in the live display list while the object lives.
class CGVirtualDisplayInterface : public PrivateObjectView {
public:
    using PrivateObjectView::PrivateObjectView;

    /// nullptr when the platform refuses the descriptor.
    Platform::ObjectRef initWithDescriptor(const Platform::ObjectRef& descriptor) const {
        return initialise("initWithDescriptor:", {descriptor});
    }
    /// 0 when the answer is not a display ID.
    [[nodiscard]] std::uint32_t displayID() const;
    /// Whether the platform took the settings.
    bool applySettings(const Platform::ObjectRef& settings) const;
};

}  // namespace norvane::VirtualDisplayKit
