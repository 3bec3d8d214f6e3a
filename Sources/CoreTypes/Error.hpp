#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace norvane {

/// Base of every error family. A family is one concrete type with its cases
/// and payloads; `description()` is its text form as logs and reasons show it.
class Error : public std::exception {
public:
    Error() = default;
    Error(const Error& other) noexcept : std::exception(other) {}
    /// Drops the cached text: the assigned value may be another case.
    Error& operator=(const Error& other) noexcept;
    ~Error() override = default;

    [[nodiscard]] virtual std::string description() const = 0;

    /// The text form, computed once per value on first use.
    const char* what() const noexcept override;

private:
    mutable std::mutex whatMutex_;
    mutable std::optional<std::string> whatText_;
};

}  // namespace norvane
