#pragma once

#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreTypes/Logging/Log.hpp"

namespace norvane::CoreTypes {

/// What tests usually assert about a log line.
struct CapturedLine {
    std::string category;
    LogLevel level = LogLevel::defaultLevel;
    std::string message;

    bool operator==(const CapturedLine&) const = default;
};
std::ostream& operator<<(std::ostream& os, const CapturedLine& line);

/// Keeps every line it receives, for tests. Thread-safe.
class CaptureSink final : public LogSink {
public:
    void write(const LogEntry& entry) override;

    [[nodiscard]] std::vector<LogEntry> entries() const;
    /// Lines in arrival order, optionally only those of one category.
    [[nodiscard]] std::vector<CapturedLine> lines(
        std::optional<std::string_view> category = std::nullopt) const;
    /// Messages in arrival order, optionally of one category and level.
    [[nodiscard]] std::vector<std::string> messages(
        std::optional<std::string_view> category = std::nullopt,
        std::optional<LogLevel> level = std::nullopt) const;
    [[nodiscard]] bool contains(std::string_view category, LogLevel level,
                                std::string_view message) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

/// Captures every line logged while it lives:
///   ScopedLogCapture capture;
///   ...
///   EXPECT_TRUE(capture->contains("engine", LogLevel::error, "..."));
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    CaptureSink& sink() { return *sink_; }
    CaptureSink* operator->() { return sink_.get(); }

private:
    std::shared_ptr<CaptureSink> sink_;
};

}  // namespace norvane::CoreTypes
