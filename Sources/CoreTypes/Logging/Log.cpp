/*
 * Turns printf-style or plain text into log entries and hands each one to the installed sinks. A
 * call first reads an atomic flag and returns at once when no sink is installed. Otherwise the
 * format is translated and rendered, and emit() adds the date, process and pid, then passes the
 * entry to the sinks in the order they were added. Sinks and clock live in one registry, built on
 * first use. Helpers whose names end in Locked expect its mutex to be held, except while the
 * registry is still being built.
 */
#include "CoreTypes/Logging/Log.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/StderrSink.hpp"
#include "CoreTypes/Text/CLocale.hpp"

namespace norvane::CoreTypes {

namespace {

using SinkList = std::vector<std::shared_ptr<LogSink>>;

// The mutex guards the three pointers. A published sink list is never modified, only replaced, so
// a copy of the pointer taken under the lock stays a valid snapshot after unlocking.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<const SinkList> sinks = std::make_shared<const SinkList>();
    std::shared_ptr<LogSink> stderrSink;
    std::shared_ptr<const WallClock> clock;
    // Read without the lock on every line: the whole cost of logging when
    // nothing listens.
    std::atomic<bool> enabled{false};
};

void setSinksLocked(Registry& r, SinkList list) {
    // Emptiness has to be read before the list is moved from on the next line. A logger that sees
    // the flag early still waits for the mutex in emit(), and so gets the new list.
    r.enabled.store(!list.empty(), std::memory_order_release);
    r.sinks = std::make_shared<const SinkList>(std::move(list));
}

void addLocked(Registry& r, const std::shared_ptr<LogSink>& sink) {
    SinkList list = *r.sinks;
    // Sinks are compared by pointer and held once, with no count of additions: after two adds of
    // the same sink, a single removal takes it out.
    for (const auto& s : list) {
        if (s == sink) {
            return;
        }
    }
    list.push_back(sink);
    setSinksLocked(r, std::move(list));
}

void removeLocked(Registry& r, const std::shared_ptr<LogSink>& sink) {
    SinkList list = *r.sinks;
    std::erase(list, sink);
    setSinksLocked(r, std::move(list));
}

void applyEnvironmentLocked(Registry& r) {
    const bool wanted = StderrSink::requestedByEnvironment();
    // The stored pointer remembers which sink was installed from here, so repeated calls change
    // nothing while the environment stays the same, and removal leaves other sinks alone.
    if (wanted && !r.stderrSink) {
        r.stderrSink = std::make_shared<StderrSink>();
        addLocked(r, r.stderrSink);
    } else if (!wanted && r.stderrSink) {
        removeLocked(r, r.stderrSink);
        r.stderrSink.reset();
    }
}

// Never destroyed: threads may still log while statics are torn down.
Registry& registry() {
    // No mutex is needed while building: the language makes other threads wait until a
    // function-local static is initialised. Code run from here must not log, since that would
    // re-enter this initialisation.
    static Registry* const r = [] {
        auto* created = new Registry;
        applyEnvironmentLocked(*created);
        return created;
    }();
    return *r;
}

bool isConversion(char c) {
    // strchr also finds the terminating NUL, so without the first test the end of the format would
    // count as a conversion and the scan would run past it.
    return c != '\0' && std::strchr("diouxXeEfFgGaAcspn@", c) != nullptr;
}
bool isSpecifierPart(char c) {
    return c != '\0' && std::strchr("-+ #0123456789.*'hljztLq", c) != nullptr;
}

// The C format with privacy markers removed. `%@` becomes `%s`; `%n` becomes
// `%p` so that a format never writes through an argument; an incomplete or
// unknown conversion is printed literally.
std::string translateFormat(const char* format) {
    std::string out;
    out.reserve(std::strlen(format) + 8);
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        if (p[1] == '%') {
            out += "%%";
            ++p;
            continue;
        }
        const char* spec = p + 1;
        // For "%{public}s" spec moves on to the "s", giving "%s". With no closing brace it stays
        // on "{", which is no conversion, so the text is kept literally.
        if (*spec == '{') {
            const char* close = std::strchr(spec, '}');
            if (close != nullptr) {
                spec = close + 1;
            }
        }
        const char* q = spec;
        while (isSpecifierPart(*q)) {
            ++q;
        }
        if (!isConversion(*q)) {
            // Not a conversion: keep the text, with the percent sign escaped.
            out += "%%";
            out.append(p + 1, q);
            // The loop's ++p then lands on q, so the character that ended the scan is handled as
            // ordinary text. For "5%" q is the terminator: the output is "5%%", which prints as
            // "5%", and the loop ends.
            p = q - 1;
            continue;
        }
        out.push_back('%');
        out.append(spec, q);
        out.push_back(*q == '@' ? 's' : *q == 'n' ? 'p' : *q);
        p = q;
    }
    return out;
}

std::string render(const char* format, std::va_list args) {
    if (format == nullptr) {
        return {};
    }
    const std::string translated = translateFormat(format);
    // A line says its numbers as machines read them, whatever the locale.
    const CLocaleScope cNumbers;
    char stack[512];
    std::va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays intact
    // for a second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(stack, sizeof stack, translated.c_str(), copy);
    va_end(copy);
    if (n < 0) {
        return format;
    }
    // n excludes the terminator, so up to 511 characters fit. At 512 or more the stack text is cut
    // short and the line is formatted again at its exact size.
    if (static_cast<std::size_t>(n) < sizeof stack) {
        return std::string(stack, static_cast<std::size_t>(n));
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    // The extra byte is the string's own terminator, which vsnprintf overwrites with another NUL.
    std::vsnprintf(out.data(), out.size() + 1, translated.c_str(), args);
    return out;
}

const char* processName() {
    // The entry's process field is a std::string, which must not be built from a null pointer.
    return program_invocation_short_name != nullptr ? program_invocation_short_name : "";
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return "debug";
        case LogLevel::info:
            return "info";
        case LogLevel::defaultLevel:
            return "default";
        case LogLevel::error:
            return "error";
        case LogLevel::fault:
            return "fault";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "default";
}

std::optional<LogLevel> logLevelFromName(std::string_view name) {
    for (const LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::defaultLevel,
                                 LogLevel::error, LogLevel::fault}) {
        // The match is exact and case-sensitive: "error" is found, "Error" gives nullopt.
        if (logLevelName(level) == name) {
            return level;
        }
    }
    return std::nullopt;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::isEnabled() {
    return registry().enabled.load(std::memory_order_acquire);
}

void Logger::emit(LogLevel level, std::string text) const {
    Registry& r = registry();
    std::shared_ptr<const SinkList> sinks;
    std::shared_ptr<const WallClock> clock;
    {
        // Only the pointers are copied under the lock. Sinks then run without it, so a slow one
        // doesn't hold up other threads here, and one removed meanwhile stays alive until this
        // line is delivered.
        std::lock_guard lock(r.mutex);
        sinks = r.sinks;
        clock = r.clock;
    }
    const LogEntry entry{
        .date = clock ? clock->now() : SystemWallClock().now(),
        .subsystem = subsystem_,
        .category = category_,
        .level = level,
        .process = processName(),
        .pid = static_cast<int>(getpid()),
        .message = std::move(text),
    };
    for (const auto& sink : *sinks) {
        try {
            sink->write(entry);
        } catch (...) {
            // A failing sink must not take the caller down or starve the others.
        }
    }
}

void Logger::vwrite(LogLevel level, const char* format, std::va_list args) const {
    if (!isEnabled()) {
        return;
    }
    try {
        emit(level, render(format, args));
    } catch (...) {
        // Logging never throws into its caller (allocation failure).
    }
}

void Logger::message(LogLevel level, std::string_view text) const {
    if (!isEnabled()) {
        return;
    }
    try {
        emit(level, std::string(text));
    } catch (...) {
    }
}

// va_end is always reached, because vwrite lets no exception out.
#define NORVANE_LOG_AT(level)    \
    std::va_list args;           \
    va_start(args, format);      \
    vwrite(level, format, args); \
    va_end(args)

void Logger::debug(const char* format, ...) const {
    NORVANE_LOG_AT(LogLevel::debug);
}
void Logger::info(const char* format, ...) const {
    NORVANE_LOG_AT(LogLevel::info);
}
void Logger::log(const char* format, ...) const {
    NORVANE_LOG_AT(LogLevel::defaultLevel);
}
void Logger::error(const char* format, ...) const {
    NORVANE_LOG_AT(LogLevel::error);
}
void Logger::fault(const char* format, ...) const {
    NORVANE_LOG_AT(LogLevel::fault);
}
void Logger::write(LogLevel level, const char* format, ...) const {
    NORVANE_LOG_AT(level);
}

#undef NORVANE_LOG_AT

void Logger::invariantBreach(const char* format, ...) const {
    if (!isEnabled()) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    try {
        // The prefix is added after rendering, so it is never scanned for conversions. The catch
        // swallows any failure, so va_end below still runs.
        emit(LogLevel::fault, "invariant: " + render(format, args));
    } catch (...) {
    }
    va_end(args);
}

// The member name serves as both function name and category text, so renaming a logger also
// changes the category that sinks see.
#define NORVANE_LOGGER(member)                                           \
    const Logger& Log::member() {                                        \
        /* Never destroyed, like the registry. */                        \
        static const Logger* const logger =                              \
            new Logger(std::string(AppIdentity::logSubsystem), #member); \
        return *logger;                                                  \
    }
NORVANE_LOGGER(display)
NORVANE_LOGGER(virtualDisplay)
NORVANE_LOGGER(ddc)
NORVANE_LOGGER(catalog)
NORVANE_LOGGER(persistence)
NORVANE_LOGGER(engine)
NORVANE_LOGGER(automation)
NORVANE_LOGGER(ui)
NORVANE_LOGGER(diagnostics)
NORVANE_LOGGER(app)
#undef NORVANE_LOGGER

void Log::addSink(std::shared_ptr<LogSink> sink) {
    if (!sink) {
        return;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    addLocked(r, sink);
}

void Log::removeSink(const std::shared_ptr<LogSink>& sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Returns without waiting for lines in delivery, so the sink can still receive one from a
    // thread that took its snapshot earlier.
    removeLocked(r, sink);
}

void Log::applyEnvironment() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    applyEnvironmentLocked(r);
}

void Log::setWallClock(std::shared_ptr<const WallClock> clock) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.clock = std::move(clock);
}

ScopedLogSink::ScopedLogSink(std::shared_ptr<LogSink> sink) : sink_(std::move(sink)) {
    Log::addSink(sink_);
}

ScopedLogSink::~ScopedLogSink() {
    Log::removeSink(sink_);
}

}  // namespace norvane::CoreTypes
