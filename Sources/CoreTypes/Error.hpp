#pragma once

#include <exception>
#include <mutex>
#include <string>

namespace norvane {

/// Base of every error family. A family is one concrete type with its cases
/// and payloads; `description()` is its text form as logs and reasons show it.
class Error : public std::exception {
public:
    Error() = default;
    Error(const Error& other) : std::exception(other) {}
    Error& operator=(const Error&) { return *this; }
    ~Error() override = default;

    [[nodiscard]] virtual std::string description() const = 0;

    /// The text form, computed once per object on first use.
    const char* what() const noexcept override;

private:
    mutable std::once_flag whatOnce_;
    mutable std::string whatText_;
};

}  // namespace norvane
