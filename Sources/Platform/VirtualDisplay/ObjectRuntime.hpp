#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CoreTypes/Geometry.hpp"

namespace norvane::Platform {

/// Quality-of-service classes of the platform's global work queues.
enum class QualityOfService { background, utility, defaultClass, userInitiated, userInteractive };

/// A platform work queue as it is handed to platform objects.
struct DispatchQueue {
    QualityOfService qualityOfService = QualityOfService::defaultClass;

    /// The platform's shared concurrent queue of that class.
    static DispatchQueue global(QualityOfService qos) { return DispatchQueue{qos}; }

    bool operator==(const DispatchQueue&) const = default;
};

/// A class of the object runtime. Opaque: only the runtime that handed it
/// out can use it.
class RuntimeClass {
public:
    virtual ~RuntimeClass() = default;
};

/// An instance made by the object runtime. Its owner keeps it alive by
/// holding the reference; dropping the last one destroys the object.
class RuntimeObject {
public:
    virtual ~RuntimeObject() = default;
};

using ClassRef = std::shared_ptr<const RuntimeClass>;
using ObjectRef = std::shared_ptr<RuntimeObject>;

/// An argument or result of a message. `std::monostate` is "nothing" (no
/// result, or a nil object); a list holds objects only.
using MessageValue =
    std::variant<std::monostate, bool, std::uint32_t, double, std::string, CoreTypes::Size,
                 CoreTypes::Point, DispatchQueue, ObjectRef, std::vector<ObjectRef>>;

/// A message the receiver does not answer, or arguments of the wrong kind.
/// The platform would abort the process; callers must check first.
class UnrecognizedSelector final : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// The platform's dynamic object runtime: classes found by name at run time
/// whose instances answer messages named by selectors. Used for platform
/// classes that no public interface declares. Every call is thread-safe.
class ObjectRuntime {
public:
    virtual ~ObjectRuntime() = default;

    /// The class registered under `name`, or nullptr.
    [[nodiscard]] virtual ClassRef lookUpClass(std::string_view name) const = 0;
    [[nodiscard]] virtual std::string className(const ClassRef& cls) const = 0;
    /// Whether the class derives from the runtime's root object class.
    [[nodiscard]] virtual bool derivesFromRootClass(const ClassRef& cls) const = 0;
    /// Whether instances of the class answer `selector`.
    [[nodiscard]] virtual bool instancesRespond(const ClassRef& cls,
                                                std::string_view selector) const = 0;

    /// A new, uninitialised instance; send it an initialiser before use.
    virtual ObjectRef allocate(const ClassRef& cls) = 0;
    [[nodiscard]] virtual bool responds(const ObjectRef& object,
                                        std::string_view selector) const = 0;
    /// Sends one message. Throws UnrecognizedSelector when the object does
    /// not answer it or the arguments do not fit.
    virtual MessageValue send(const ObjectRef& object, std::string_view selector,
                              std::vector<MessageValue> arguments = {}) = 0;
};

}  // namespace norvane::Platform
