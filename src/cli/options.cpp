#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vok::cli {

const char* const kUsageLine = "usage: vok [--json] [--refresh] [--timeout S] CALL...\n";

const char* const kHelp =
    "usage: vok [--json] [--refresh] [--timeout S] CALL...\n"
    "Looks up callsigns through the running vok-daemon; without CALL, reads one per line\n"
    "from standard input. Without --json, control characters are shown as escapes:\n"
    "\\t \\n \\r, \\xNN for other C0 controls, DEL and bytes that are not UTF-8, \\uNNNN for\n"
    "C1 controls and U+2028/U+2029, and \\\\ for a backslash.\n"
    "  --json       print every reply line exactly as the daemon sent it; a CALL too long\n"
    "               for the socket (1 MiB) gets a bad_request reply of the same form\n"
    "  --refresh    ask the data service even when the cache holds the record\n"
    "  --timeout S  seconds allowed for a fetch from the data service (default 30); vok\n"
    "               waits at most 3 * S + 10 seconds for each answer of the daemon\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "Exit status: 0 every lookup succeeded, 1 one failed, 2 usage error,\n"
    "3 the daemon cannot be reached or did not answer in time.\n";

namespace {

std::optional<double> readSeconds(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::variant<Options, UsageError> parseOptions(int argc, const char* const* argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.calls.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--refresh") {
      options.refresh = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--timeout" || arg.starts_with("--timeout=")) {
      std::string_view value;
      if (arg == "--timeout") {
        if (i + 1 == argc) return UsageError{"--timeout needs a number of seconds"};
        value = argv[++i];
      } else {
        value = arg.substr(std::string_view("--timeout=").size());
      }
      options.timeout = readSeconds(value);
      if (!options.timeout) {
        return UsageError{"--timeout needs a number of seconds, not \"" + std::string(value) + "\""};
      }
    } else {
      return UsageError{"unknown option " + std::string(arg)};
    }
  }
  return options;
}

}  // namespace vok::cli
