/*
 * Sends messages whose answers matter and unpacks the returned variant by type, so an answer of
 * another kind becomes nullptr, 0 or false instead of an exception.
 */
#include "VirtualDisplayKit/PrivateAPI/PrivateInterfaces.hpp"

namespace norvane::VirtualDisplayKit {

// The view goes on holding the object it was given, so callers must continue with the returned
// one.
Platform::ObjectRef PrivateObjectView::initialise(
    std::string_view selector, std::vector<Platform::MessageValue> arguments) const {
    auto result = send(selector, std::move(arguments));
    if (auto* object = std::get_if<Platform::ObjectRef>(&result)) {
        return *object;
    }
    return nullptr;
}

std::uint32_t CGVirtualDisplayInterface::displayID() const {
    const auto result = send("displayID");
    const auto* id = std::get_if<std::uint32_t>(&result);
    return id != nullptr ? *id : 0;
}

bool CGVirtualDisplayInterface::applySettings(const Platform::ObjectRef& settings) const {
    const auto result = send("applySettings:", {settings});
    const auto* accepted = std::get_if<bool>(&result);
    return accepted != nullptr && *accepted;
}

}  // namespace norvane::VirtualDisplayKit
