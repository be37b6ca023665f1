// vok: looks callsigns up through the running vok-daemon, or in the country file alone.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <variant>

#include "cli/enrich.h"
#include "cli/input_lines.h"
#include "cli/lookup_session.h"
#include "cli/offline_lookup.h"
#include "cli/options.h"
#include "core/version.h"
#include "terminal/visible_text.h"

namespace {

// Reading stops as soon as a lookup reports the daemon unreachable, since lookup then returns
// false.
int lookUpStandardInput(vok::cli::LookupSession& session) {
  vok::cli::forEachInputLine([&](std::string_view line) { return session.lookup(line); });
  return session.exitStatus();
}

}  // namespace

// Help and version are checked before the run modes, so they win over any other option; enrich
// comes before offline, and the daemon is reached only when neither is set.
int main(int argc, char** argv) {
  using namespace vok::cli;
  const auto parsed = parseOptions(argc, argv);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "vok: %s\n%s", vok::visibleText(error->message).c_str(), kUsageLine);
    return kExitUsage;
  }
  const auto& options = std::get<Options>(parsed);
  if (options.help) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (options.version) {
    std::printf("vok %s\n", vok::kVersion);
    return kExitOk;
  }

  if (options.enrich) return runEnrich(*options.enrich);
  if (options.offline) return runOffline(options);

  LookupSession session(options);
  // No CALL on the command line means one per line from standard input.
  if (options.calls.empty()) return lookUpStandardInput(session);
  for (const auto& call : options.calls) {
    if (!session.lookup(call)) break;
  }
  return session.exitStatus();
}
