#pragma once
// The headless service: lookup service, record cache, socket server and discovery file,
// running until SIGTERM or SIGINT.

#include "daemon/daemon_options.h"

namespace vok::daemon {

// The process's exit status: 0 after a clean stop, 1 when the socket could not start.
// Call from main before any other thread exists.
int runDaemon(const Options& options);

}  // namespace vok::daemon
