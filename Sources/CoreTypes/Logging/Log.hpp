#pragma once

#include <cstdarg>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreTypes/Date.hpp"

namespace norvane::CoreTypes {

enum class LogLevel { debug, info, defaultLevel, error, fault };

/// "debug", "info", "default", "error", "fault".
std::string_view logLevelName(LogLevel level);
std::optional<LogLevel> logLevelFromName(std::string_view name);

/// One line as the sinks receive it.
struct LogEntry {
    Date date;
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::defaultLevel;
    std::string process;
    int pid = 0;
    /// The rendered message, arguments filled in.
    std::string message;

    bool operator==(const LogEntry&) const = default;
};

/// Where log lines go. write() is called on the logging thread, possibly from
/// several threads at once, and must not throw or log.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogEntry& entry) = 0;
};

/// One category of the product's log.
///
/// Formats are C printf formats; privacy markers such as `%{public}s`,
/// `%{private}ld` or `%{public}@` are accepted and rendered without the marker
/// (`%@` takes a C string). Pass std::string as `.c_str()`. The formats are
/// deliberately not checked by -Wformat, which would reject the markers.
/// When no sink is installed nothing is formatted.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    [[nodiscard]] const std::string& subsystem() const { return subsystem_; }
    [[nodiscard]] const std::string& category() const { return category_; }

    void debug(const char* format, ...) const;
    void info(const char* format, ...) const;
    /// The default level.
    void log(const char* format, ...) const;
    void error(const char* format, ...) const;
    void fault(const char* format, ...) const;
    void write(LogLevel level, const char* format, ...) const;
    void vwrite(LogLevel level, const char* format, std::va_list args) const;

    /// A broken invariant: logged at fault level as "invariant: <message>".
    void invariantBreach(const char* format, ...) const;

    /// A message that is already text; it is not scanned for conversions.
    void message(LogLevel level, std::string_view text) const;

    /// False when no sink would receive a line, so callers can skip
    /// expensive argument preparation.
    [[nodiscard]] static bool isEnabled();

private:
    void emit(LogLevel level, std::string text) const;

    std::string subsystem_;
    std::string category_;
};

/// The product's loggers, one per area, each with subsystem
/// AppIdentity::logSubsystem and a category named like the function. Each
/// is made once on first use and lives for the whole process.
struct Log {
    Log() = delete;

    static const Logger& display();
    static const Logger& virtualDisplay();
    static const Logger& ddc();
    static const Logger& catalog();
    static const Logger& persistence();
    static const Logger& engine();
    static const Logger& automation();
    static const Logger& ui();
    static const Logger& diagnostics();
    static const Logger& app();

    /// Sinks receive every line from every logger. Adding one twice is a
    /// no-op; removing an absent one too.
    static void addSink(std::shared_ptr<LogSink> sink);
    static void removeSink(const std::shared_ptr<LogSink>& sink);

    /// Installs the standard-error sink when NORVANE_LOG_STDERR is "1" and
    /// removes it otherwise. Runs once by itself before the first line.
    static void applyEnvironment();

    /// Where entry dates come from; nullptr restores the system clock.
    static void setWallClock(std::shared_ptr<const WallClock> clock);
};

/// Installs a sink for the lifetime of this object.
class ScopedLogSink {
public:
    explicit ScopedLogSink(std::shared_ptr<LogSink> sink);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    std::shared_ptr<LogSink> sink_;
};

}  // namespace norvane::CoreTypes
