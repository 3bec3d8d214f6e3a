#pragma once

#include <memory>

#include "Platform/VirtualDisplay/ObjectRuntime.hpp"
#include "VirtualDisplayKit/PrivateAPI/PrivateAPIResolver.hpp"
#include "VirtualDisplayKit/PrivateAPI/PrivateInterfaces.hpp"
#include "VirtualDisplayKit/PrivateAPI/RetainedDisplay.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"

namespace norvane::VirtualDisplayKit {

/// Turns one recipe into a held platform display.
class NativeVirtualDisplayMaking {
public:
    virtual ~NativeVirtualDisplayMaking() = default;
    /// Throws VirtualDisplayError (creationFailed, configurationRejected);
    /// then nothing it made is left behind.
    virtual std::shared_ptr<RetainedDisplay> build(const VirtualDisplayRecipe& recipe) = 0;
};

/// Builds displays through the private classes. Stateless apart from the
/// classes and the queue handed to every descriptor; no retries, no logs.
class NativeDisplayBuilder final : public NativeVirtualDisplayMaking {
public:
    /// Chromaticity (x, y) of the colour description every display gets.
    static constexpr CoreTypes::Point kRedPrimary{0.6797, 0.3203};
    static constexpr CoreTypes::Point kGreenPrimary{0.2559, 0.6983};
    static constexpr CoreTypes::Point kBluePrimary{0.1494, 0.0557};
    static constexpr CoreTypes::Point kWhitePoint{0.3125, 0.3291};

    NativeDisplayBuilder(ResolvedPrivateAPI api, Platform::DispatchQueue queue)
        : api_(std::move(api)), queue_(queue) {}

    std::shared_ptr<RetainedDisplay> build(const VirtualDisplayRecipe& recipe) override;

    /// A new, fully set descriptor.
    [[nodiscard]] Platform::ObjectRef makeDescriptor(const VirtualDisplayRecipe& recipe) const;
    /// New settings with the recipe's modes and flags.
    [[nodiscard]] Platform::ObjectRef makeSettings(const VirtualDisplayRecipe& recipe) const;

    [[nodiscard]] const ResolvedPrivateAPI& api() const { return api_; }
    [[nodiscard]] const Platform::DispatchQueue& queue() const { return queue_; }

private:
    void applyOptionalProperties(const CGVirtualDisplayDescriptorInterface& descriptor,
                                 std::uint32_t serialNumber) const;
    [[nodiscard]] Platform::ObjectRef allocate(const Platform::ClassRef& cls) const;

    ResolvedPrivateAPI api_;
    Platform::DispatchQueue queue_;
};

}  // namespace norvane::VirtualDisplayKit
