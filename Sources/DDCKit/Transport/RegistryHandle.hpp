#pragma once

#include <memory>

#include "Platform/IORegistry/IORegistry.hpp"

namespace norvane::DDCKit {

/// One reference to a registry object, given back when the last holder of
/// the handle lets go. A transport's cache and every transfer in flight each
/// hold the handle, so dropping it from the cache never pulls the object
/// from under a running transfer.
class RegistryHandle {
public:
    /// Takes over the reference `object` carries.
    RegistryHandle(std::shared_ptr<Platform::IORegistry> registry, Platform::RegistryObject object)
        : registry_(std::move(registry)), object_(object) {}
    ~RegistryHandle() { registry_->release(object_); }
    RegistryHandle(const RegistryHandle&) = delete;
    RegistryHandle& operator=(const RegistryHandle&) = delete;

    [[nodiscard]] Platform::RegistryObject object() const { return object_; }

private:
    std::shared_ptr<Platform::IORegistry> registry_;
    Platform::RegistryObject object_;
};

}  // namespace norvane::DDCKit
