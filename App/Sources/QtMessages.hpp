#pragma once

// Qt's messages go to the log, and the lines standard error must have reach
// it even where the log is not mirrored there: why the app could not start,
// and why Qt ends it.

namespace norvane::App {

/// Marks the lines this thread logs while it lives for standard error.
class SaidOnStandardError {
public:
    explicit SaidOnStandardError(bool say = true);
    ~SaidOnStandardError();
    SaidOnStandardError(const SaidOnStandardError&) = delete;
    SaidOnStandardError& operator=(const SaidOnStandardError&) = delete;

private:
    bool was_;
};

/// Adds the log sink that passes the marked lines on to standard error,
/// unless the whole log is mirrored there. Once, after the log's other
/// sinks; it stays to the end, as it is used at exit.
void sayMarkedLinesOnStandardError();

/// Sends Qt's messages to the log from now on. Before the application
/// object: what Qt says while it starts tells why a start failed.
void logQtMessages();

/// Made once the application object is, and held until main leaves. Qt's
/// platform is up: its messages no longer tell why a start failed. While it
/// lives, an exit comes from Qt itself (its X server gone), not from the
/// app's own quit, and Qt's reason is then said on standard error.
class QtRunsTheProcess {
public:
    QtRunsTheProcess();
    ~QtRunsTheProcess();
    QtRunsTheProcess(const QtRunsTheProcess&) = delete;
    QtRunsTheProcess& operator=(const QtRunsTheProcess&) = delete;
};

}  // namespace norvane::App
