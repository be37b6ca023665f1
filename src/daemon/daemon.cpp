#include "daemon/daemon.h"

#include <malloc.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>

#include "cache/cache.h"
#include "daemon/lookup_summary.h"
#include "daemon/main_queue.h"
#include "daemon/termination_signals.h"
#include "lookup/lookup_service.h"
#include "settings/config_dir.h"
#include "settings/settings.h"
#include "socket/discovery_file.h"
#include "socket/socket_server.h"
#include "socket/unique_fd.h"

namespace vok::daemon {

namespace {

// Until a termination signal arrives, runs the work other threads post.
void runMainLoop(MainQueue& mainQueue, int signalFd) {
  pollfd watched[2] = {{signalFd, POLLIN, 0}, {mainQueue.fd(), POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) {
      consumeSignal(signalFd);
      return;
    }
    if (watched[1].revents != 0) mainQueue.drain();
  }
}

}  // namespace

int runDaemon(const Options& options) {
  // A request line may be a mebibyte long. With a fixed threshold such blocks are mapped
  // and unmapped on their own; glibc's sliding default would keep them in the connection
  // threads' arenas after the connection ends, and the daemon would stay that much larger.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const UniqueFd signals(takeTerminationSignals());
  if (!signals) {
    std::perror("vok-daemon: signalfd");
    return 1;
  }
  MainQueue mainQueue;  // outlives the server, which posts into it
  LookupService service(loadSettings(), Cache::open());
  SocketServer server(configPath("vok.sock"), service,
                      [&mainQueue](std::function<void()> work) { mainQueue.post(std::move(work)); });
  if (options.verbose) {
    server.setOnLookup([](const LookupResponse& response) {
      std::fprintf(stderr, "%s\n", lookupSummary(response).c_str());
    });
  }

  if (!server.start()) {
    std::fprintf(stderr, "vok-daemon: Could not start the VOK lookup socket at %s.\n",
                 server.path().c_str());
    return 1;
  }
  writeDiscoveryFile(server.path());
  std::fprintf(stderr, "vok-daemon: listening on %s\n", server.path().c_str());

  runMainLoop(mainQueue, signals.get());

  server.stop();
  removeDiscoveryFile();
  return 0;
}

}  // namespace vok::daemon
