#include "daemon/daemon.h"

#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/lookup_summary.h"
#include "daemon/main_queue.h"
#include "host/host.h"
#include "host/termination_signals.h"
#include "posix/unique_fd.h"
#include "settings/config_dir.h"
#include "settings/settings_file.h"
#include "terminal/visible_text.h"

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

void log(std::string_view subsystem, std::string_view text) {
  writeLogLine("vok-daemon", subsystem, text);
}

// A password in config.json predates the Secret Service; there it is only as safe as the
// file's mode.
void warnAboutAReadablePassword() {
  const std::string path = configPath("config.json");
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & (S_IRGRP | S_IROTH)) == 0) {
    return;
  }
  const auto text = readSettingsText(path);
  if (!text) return;
  const auto settings = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!settings.is_object() || !settings.contains("password")) return;
  log("", path + " holds the data service password and other users can read it. Run "
      "`vok-daemon --login` to keep the password in the Secret Service instead, or at least "
      "`chmod 600 " + path + "`.");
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
  MainQueue mainQueue;  // outlives the host, whose socket posts into it
  Host host([&mainQueue](std::function<void()> work) { mainQueue.post(std::move(work)); }, log,
            "VOK username/password not set \u2014 run `vok-daemon --login`");
  if (options.verbose) {
    host.setOnLookup([](const LookupResponse& response) {
      std::fprintf(stderr, "%s\n", visibleText(lookupSummary(response)).c_str());
    });
    host.setOnWsjtxLookup([](const std::string& client, const LookupResponse& response) {
      std::fprintf(stderr, "%s DX call: %s\n", visibleText(client).c_str(),
                   visibleText(lookupSummary(response)).c_str());
    });
  }

  if (!host.start()) {
    log("", "Could not start the VOK lookup socket at " + host.socketPath() + ".");
    return 1;
  }
  warnAboutAReadablePassword();
  log("", "listening on " + host.socketPath());

  runMainLoop(mainQueue, signals.get());

  host.stop();
  return 0;
}

}  // namespace vok::daemon
