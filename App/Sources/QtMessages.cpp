#include "QtMessages.hpp"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CoreTypes/AppIdentity.hpp"
#include "CoreTypes/Logging/Log.hpp"
#include "CoreTypes/Logging/StderrSink.hpp"

namespace norvane::App {
namespace {

using CoreTypes::AppIdentity;

/// Until Qt's platform is up, its messages are what tells why a start failed
/// ("could not connect to display", and at info level "Could not load the Qt
/// platform plugin"): they are said on standard error too, as Qt said them.
std::atomic<bool> qtStarting{true};

/// True while this thread logs a line that standard error must have: why
/// the app could not start, or a message of Qt's that may end it. Set only
/// through `SaidOnStandardError`. The sink passes such a line on, and notes
/// that Qt's last line was said, so that Qt's own exit does not say it again.
thread_local bool sayOnStandardError = false;

/// Passes on to standard error only the lines marked for it, where the log
/// is not mirrored there as a whole; and keeps Qt's last line, which is
/// said too where Qt ends the app itself (`sayQtsLastLine`).
class MarkedLinesOnStandardError final : public CoreTypes::LogSink {
public:
    /// The stream is made now, not at the first marked line: where it needs
    /// a thread of its own, that thread then runs before a line that ends
    /// the app has to reach it.
    MarkedLinesOnStandardError() : stream_(new CoreTypes::StderrSink()) {}

    void write(const CoreTypes::LogEntry& entry) override {
        if (entry.category == kQtCategory) {
            const std::lock_guard lock(mutex_);
            qtsLastLine_ = entry;
            qtsLastLineSaid_ = sayOnStandardError;
        }
        if (sayOnStandardError) {
            stream_->write(entry);
        }
    }

    /// Says Qt's last line, where it was a warning or worse and is not said
    /// already: what Qt says right before it ends the process itself.
    void sayQtsLastLine() {
        std::optional<CoreTypes::LogEntry> line;
        {
            const std::lock_guard lock(mutex_);
            if (!qtsLastLineSaid_) {
                line = qtsLastLine_;
            }
        }
        if (line && line->level >= CoreTypes::LogLevel::defaultLevel) {
            stream_->write(*line);
        }
    }

    static constexpr std::string_view kQtCategory = "qt";

private:
    // Never destroyed: a line may still come as statics are torn down.
    CoreTypes::StderrSink* const stream_;
    std::mutex mutex_;
    std::optional<CoreTypes::LogEntry> qtsLastLine_;
    bool qtsLastLineSaid_ = false;
};

/// The sink above, where it is added; never destroyed, as it is used at exit.
MarkedLinesOnStandardError* markedLines = nullptr;

/// True while Qt runs the process: from the application object on, until
/// main leaves. An exit then comes from Qt itself (its X server gone), not
/// from the app's own quit.
std::atomic<bool> qtRunsTheProcess{false};

/// At exit: where Qt ended the app itself, its reason is said on standard
/// error, where it would otherwise be in the log alone.
void sayWhyQtEndedTheApp() {
    if (!qtRunsTheProcess.load()) {
        return;
    }
    if (markedLines != nullptr) {
        markedLines->sayQtsLastLine();
    }
    CoreTypes::StderrSink::flushAll();
}

/// Whether QT_FATAL_WARNINGS or QT_FATAL_CRITICALS makes Qt end the app on
/// one of its messages of that kind, read as Qt reads it: a count in any
/// base, text that is no number counting as 1; 0 or less never ends it.
bool endsOnSome(const char* variable) {
    const QByteArray value = qgetenv(variable);
    if (value.isEmpty()) {
        return false;
    }
    bool number = false;
    const int count = value.toInt(&number, 0);
    return !number || count > 0;
}

/// True for a message Qt may end the app on once the handler returns. With
/// QT_FATAL_WARNINGS or QT_FATAL_CRITICALS set, that is every message of
/// the kind it counts: Qt counts them after the handler returns, and those
/// its logging rules hide as well, so the one it ends on cannot be told.
bool mayEndTheApp(QtMsgType type) {
    static const bool warnings = endsOnSome("QT_FATAL_WARNINGS");
    static const bool criticals = endsOnSome("QT_FATAL_CRITICALS");
    switch (type) {
        case QtFatalMsg:
            return true;
        case QtWarningMsg:
            return warnings;
        case QtCriticalMsg:
            return criticals;
        case QtDebugMsg:
        case QtInfoMsg:
            break;
    }
    return false;
}

/// Qt's own messages go to the log like every other line, in a category of
/// their own: Qt would write them to standard error itself, and wait there
/// while nobody reads it. Those that tell why the app could not start, or
/// why it may end, also go to standard error; one that may end the app gets
/// a short moment to reach it.
void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Never destroyed: Qt may still say something as statics are torn down.
    static const auto* const logger =
        new CoreTypes::Logger(std::string(AppIdentity::logSubsystem),
                              std::string(MarkedLinesOnStandardError::kQtCategory));
    CoreTypes::LogLevel level = CoreTypes::LogLevel::defaultLevel;
    switch (type) {
        case QtDebugMsg:
            level = CoreTypes::LogLevel::debug;
            break;
        case QtInfoMsg:
            level = CoreTypes::LogLevel::info;
            break;
        case QtWarningMsg:
            level = CoreTypes::LogLevel::defaultLevel;
            break;
        case QtCriticalMsg:
            level = CoreTypes::LogLevel::error;
            break;
        case QtFatalMsg:
            level = CoreTypes::LogLevel::fault;
            break;
    }
    const bool mayEnd = mayEndTheApp(type);
    std::string line = text.toStdString();
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    if (context.category != nullptr && std::strcmp(context.category, "default") != 0) {
        line = std::string(context.category) + ": " + line;
    }
    {
        const SaidOnStandardError say(mayEnd ||
                                      (level >= CoreTypes::LogLevel::info && qtStarting.load()));
        logger->message(level, line);
    }
    if (mayEnd) {
        // Qt may abort once this returns, and an abort runs no exit
        // handler: what is queued for standard error gets its moment now.
        CoreTypes::StderrSink::flushAll();
    }
}

}  // namespace

SaidOnStandardError::SaidOnStandardError(bool say) : was_(std::exchange(sayOnStandardError, say)) {}

SaidOnStandardError::~SaidOnStandardError() {
    sayOnStandardError = was_;
}

void sayMarkedLinesOnStandardError() {
    if (CoreTypes::StderrSink::requestedByEnvironment()) {
        return;
    }
    // Never destroyed: it says Qt's last line at exit.
    markedLines = new MarkedLinesOnStandardError();
    CoreTypes::Log::addSink(std::shared_ptr<MarkedLinesOnStandardError>(
        markedLines, [](MarkedLinesOnStandardError*) {}));
}

void logQtMessages() {
    qInstallMessageHandler(logQtMessage);
}

QtRunsTheProcess::QtRunsTheProcess() {
    qtStarting = false;
    static const bool registered = std::atexit(sayWhyQtEndedTheApp) == 0;
    (void)registered;
    qtRunsTheProcess = true;
}

QtRunsTheProcess::~QtRunsTheProcess() {
    qtRunsTheProcess = false;
}

}  // namespace norvane::App
