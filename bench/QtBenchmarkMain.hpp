#pragma once

// The main of a benchmark program that paints with Qt: one application for
// all its benchmarks, offscreen unless the environment names a platform, in
// the Fusion style the screenshots use.

#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <functional>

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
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

}  // namespace norvane::bench
