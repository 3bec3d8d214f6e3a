#pragma once

// The signals the app quits on: SIGTERM always, SIGINT and SIGHUP unless
// whoever started it ignored them.

class QApplication;

namespace norvane::App {

/// Puts SIGTERM back to its default where the parent ignored it (a wrapper's
/// `trap '' TERM`, some supervisors): an ignore is inherited across exec,
/// and a TERM that comes before the app's own handler is in place would be
/// lost. SIGINT and SIGHUP keep theirs (quitOnSignals).
void takeSigtermAtItsDefault();

/// Unblocks the signals the app quits on: the mask is inherited across exec,
/// and a launcher may have left them blocked. Before any thread starts, as
/// each takes the mask of the thread that made it.
void unblockQuitSignals();

/// From now on SIGTERM ends `app`'s event loop, and so do SIGINT and SIGHUP
/// where they are not ignored, so that the services stop on the main thread
/// as at any other termination.
void quitOnSignals(QApplication& app);

/// Leaves the event loop for good; the services stop as it ends. Not
/// QCoreApplication::quit(), which in Qt 6 first asks every window to close
/// and gives up when one refuses: ours refuse, as closing only hides them.
void terminateApp();

}  // namespace norvane::App
