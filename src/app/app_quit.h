#pragma once
// Ending vok-app. Every way out (the signals, the menu, "--action quit", a relaunch, the
// session's end) comes here: no open window can refuse it, a modal one included, and one
// asked for before the main loop runs is kept for main() to see.

class QCoreApplication;

namespace vok::app {

// Leaves every running event loop, the modal ones included; the app then exits 0.
void quitApp();
// True once quitApp ran: the launch stops early and main() skips its loop.
bool quitRequested();
// The toolkit's own quit (what the session manager sends at logout) goes through quitApp too.
void routeQuitRequests(QCoreApplication& app);

}  // namespace vok::app
