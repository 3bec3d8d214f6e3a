#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/VirtualDisplay/ObjectRuntime.hpp"

namespace norvane::VirtualDisplayKit {

/// The four private classes behind the typed views, found and checked.
struct ResolvedPrivateAPI {
    /// The runtime the classes came from; every message goes through it.
    std::shared_ptr<Platform::ObjectRuntime> runtime;
    Platform::ClassRef descriptorType;
    Platform::ClassRef modeType;
    Platform::ClassRef settingsType;
    Platform::ClassRef displayType;
};

/// Finds the private virtual-display classes by name and refuses any that
/// does not answer every message we depend on.
class PrivateAPIResolver {
public:
    /// Per class name, the selectors its instances must answer, in checking order.
    using SelectorTable = std::vector<std::pair<std::string, std::vector<std::string>>>;

    static constexpr std::string_view kDescriptorClass = "CGVirtualDisplayDescriptor";
    static constexpr std::string_view kModeClass = "CGVirtualDisplayMode";
    static constexpr std::string_view kSettingsClass = "CGVirtualDisplaySettings";
    static constexpr std::string_view kDisplayClass = "CGVirtualDisplay";

    /// A null runtime has no classes at all.
    explicit PrivateAPIResolver(std::shared_ptr<Platform::ObjectRuntime> runtime)
        : runtime_(std::move(runtime)) {}

    static const SelectorTable& requiredSelectors();

    /// All four classes, or nothing after one log line about the first that
    /// failed (the later ones are not looked at).
    [[nodiscard]] std::optional<ResolvedPrivateAPI> resolve() const;

    /// The class when it exists, derives from the root class and its
    /// instances answer every required selector; else nullptr, logged.
    [[nodiscard]] Platform::ClassRef validatedClass(std::string_view name) const;

private:
    std::shared_ptr<Platform::ObjectRuntime> runtime_;
};

}  // namespace norvane::VirtualDisplayKit
