// vok-daemon: the headless VOK lookup service.

#include <cstdio>
#include <exception>
#include <variant>

#include "core/version.h"
#include "daemon/daemon.h"
#include "daemon/daemon_options.h"
#include "daemon/login.h"

int main(int argc, char** argv) {
  using namespace vok::daemon;
  const auto parsed = parseOptions(argc, argv);
  // Usage errors end with status 2, apart from the 1 that a failed run gives.
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "vok-daemon: %s\n%s", error->message.c_str(), kUsageLine);
    return 2;
  }
  const auto& options = std::get<Options>(parsed);
  // Help is checked before version and both before any run, so "--help --login" only prints help.
  if (options.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("vok-daemon %s\n", vok::kVersion);
    return 0;
  }
  // An exception escaping either run ends the process with status 1 and its message.
  try {
    return options.login ? runLogin(options.source) : runDaemon(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vok-daemon: %s\n", error.what());
    return 1;
  }
}
