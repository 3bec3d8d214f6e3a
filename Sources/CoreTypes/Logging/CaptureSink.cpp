/*
 * Collects log lines in memory so that they can be queried afterwards. The logging side appends
 * whole entries, and the queries scan them in arrival order and return copies. One mutex guards
 * the list, so writers and queries may run on different threads. The scoped capture ties a sink's
 * registration to its own lifetime.
 */
#include "CoreTypes/Logging/CaptureSink.hpp"

#include <ostream>

namespace norvane::CoreTypes {

std::ostream& operator<<(std::ostream& os, const CapturedLine& line) {
    return os << line.category << ' ' << logLevelName(line.level) << ": " << line.message;
}

void CaptureSink::write(const LogEntry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

std::vector<LogEntry> CaptureSink::entries() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the guard unlocks, so the caller's vector is unaffected by later
    // writes.
    return entries_;
}

std::vector<CapturedLine> CaptureSink::lines(std::optional<std::string_view> category) const {
    std::lock_guard lock(mutex_);
    std::vector<CapturedLine> out;
    for (const auto& e : entries_) {
        if (!category || e.category == *category) {
            out.push_back(CapturedLine{e.category, e.level, e.message});
        }
    }
    return out;
}

std::vector<std::string> CaptureSink::messages(std::optional<std::string_view> category,
                                               std::optional<LogLevel> level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_) {
        // An unset filter matches every entry; set filters must both match exactly.
        if ((!category || e.category == *category) && (!level || e.level == *level)) {
            out.push_back(e.message);
        }
    }
    return out;
}

bool CaptureSink::contains(std::string_view category, LogLevel level,
                           std::string_view message) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
        if (e.category == category && e.level == level && e.message == message) {
            return true;
        }
    }
    return false;
}

void CaptureSink::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<CaptureSink>()) {
    Log::addSink(sink_);
}

ScopedLogCapture::~ScopedLogCapture() {
    // A thread already delivering a line may still write to the sink after this; its own shared
    // pointer keeps the sink alive.
    Log::removeSink(sink_);
}

}  // namespace norvane::CoreTypes
