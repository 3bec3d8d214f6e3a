#include "QuitSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QtCore/QSocketNotifier>
#include <QtWidgets/QApplication>
#include <csignal>

namespace norvane::App {
namespace {

/// SIGTERM, SIGINT and SIGHUP write here; the event loop reads it and quits,
/// so the services stop on the main thread as at any other termination.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

}  // namespace

void terminateApp() {
    QCoreApplication::exit(0);
}

void quitOnSignals(QApplication& app) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        terminateApp();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    // SIGHUP is what closing the terminal that runs the app sends, SIGINT
    // what Ctrl-C there sends. Whoever started the app with either ignored
    // (nohup, a shell's background job) meant it to outlive them: ignored
    // they stay.
    for (const int number : {SIGINT, SIGHUP}) {
        struct sigaction was {};
        if (::sigaction(number, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(number, &action, nullptr);
    }
}

void takeSigtermAtItsDefault() {
    struct sigaction was {};
    if (::sigaction(SIGTERM, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
        std::signal(SIGTERM, SIG_DFL);
    }
}

void unblockQuitSignals() {
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&quitSignals, number);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &quitSignals, nullptr);
}

}  // namespace norvane::App
