#pragma once

#include <string>
#include <variant>
#include <vector>

namespace norvane::norvaned {

/// What the service was asked to do.
class DaemonInvocation {
public:
    struct Run {
        bool operator==(const Run&) const = default;
    };
    struct SelfTest {
        bool operator==(const SelfTest&) const = default;
    };
    struct Help {
        bool operator==(const Help&) const = default;
    };
    struct Unknown {
        std::string argument;
        bool operator==(const Unknown&) const = default;
    };
    using Case = std::variant<Run, SelfTest, Help, Unknown>;

    explicit DaemonInvocation(Case value) : value_(std::move(value)) {}
    static DaemonInvocation run() { return DaemonInvocation(Run{}); }
    static DaemonInvocation selfTest() { return DaemonInvocation(SelfTest{}); }
    static DaemonInvocation help() { return DaemonInvocation(Help{}); }
    static DaemonInvocation unknown(std::string argument) {
        return DaemonInvocation(Unknown{std::move(argument)});
    }

    template <class C>
    [[nodiscard]] const C* as() const {
        return std::get_if<C>(&value_);
    }
    [[nodiscard]] const Case& value() const { return value_; }

    bool operator==(const DaemonInvocation&) const = default;

private:
    Case value_;
};

/// The service's command line.
struct DaemonArguments {
    DaemonArguments() = delete;

    /// Looks at the first argument only (after the program name), compared
    /// exactly: no case folding, no prefixes, no "=value" forms.
    static DaemonInvocation parse(const std::vector<std::string>& arguments);

    /// Without a final line feed.
    static const std::string& helpText();
};

}  // namespace norvane::norvaned
