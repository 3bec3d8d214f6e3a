#pragma once

// The main of a benchmark program that paints with Qt: one application for
// all its benchmarks, offscreen in the tests' environment (so that figures
// from different shells compare), in the Fusion style the screenshots use.

#include <benchmark/benchmark.h>

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "TestSupport/TestEnvironment.hpp"

namespace norvane::bench {

namespace detail {

inline QtMessageHandler standardHandler = nullptr;

/// The offscreen platform says so at every window shown; nothing to learn.
inline void quietPlatform(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        standardHandler == nullptr) {
        return;
    }
    standardHandler(type, context, message);
}

}  // namespace detail

/// Runs the program's benchmarks; `prepare` runs once the application exists.
inline int runQtBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {}) {
    detail::standardHandler = qInstallMessageHandler(detail::quietPlatform);
    // Measured offscreen in the tests' environment, whatever Qt settings
    // the caller's shell holds.
    const norvane::testing::InProcessQtEnvironment environment;
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (prepare) {
        prepare();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/// Runs Qt's events until `done` holds or `limit` passed; false on timeout.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// Notes when a window is painted for the first time, from outside it: an
/// event filter on the application. A paint of any widget in the window
/// counts, since an opaque child that covers the window is painted in its
/// place.
class FirstPaint final : public QObject {
public:
    /// Which window is meant.
    using Match = std::function<bool(const QWidget* window)>;

    explicit FirstPaint(Match match = {}) : match_(std::move(match)) {
        QApplication::instance()->installEventFilter(this);
    }
    ~FirstPaint() override { QApplication::instance()->removeEventFilter(this); }
    FirstPaint(const FirstPaint&) = delete;
    FirstPaint& operator=(const FirstPaint&) = delete;

    /// Waits for the next first paint of a window that `match` names.
    void arm(Match match) {
        match_ = std::move(match);
        painted_.reset();
    }
    [[nodiscard]] const std::optional<std::chrono::steady_clock::time_point>& painted() const {
        return painted_;
    }
    /// Handles events until the window is painted; false when it never is.
    bool wait(std::chrono::milliseconds limit) {
        return runUntil([this] { return painted_.has_value(); }, limit);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_ && match_ && watched->isWidgetType()) {
            const QWidget* window = static_cast<QWidget*>(watched)->window();
            if (window != nullptr && match_(window)) {
                painted_ = std::chrono::steady_clock::now();
            }
        }
        return false;
    }

private:
    Match match_;
    std::optional<std::chrono::steady_clock::time_point> painted_;
};

}  // namespace norvane::bench
