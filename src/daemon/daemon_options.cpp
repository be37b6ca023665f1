/*
 * Parses vok-daemon's arguments left to right, stopping at the first one it cannot take and
 * returning its message as a UsageError. Flags may repeat and come in any order, and --source
 * takes the next argument as its value. Its pairing with --login is checked only after the loop,
 * so "--source hamqth --login" is accepted.
 */
#include "daemon/daemon_options.h"

#include <string_view>

namespace vok::daemon {

// The same text opens kHelp; a usage error prints only this line.
const char* const kUsageLine = "usage: vok-daemon [-v] [--login [--source hamqth]] [--help] [--version]\n";

const char* const kHelp =
    "usage: vok-daemon [-v] [--login [--source hamqth]] [--help] [--version]\n"
    "Serves callsign lookups on the socket \"vok.sock\" in the VOK configuration directory\n"
    "($VOK_CONFIG_DIR, or ~/.config/vok) until SIGTERM or SIGINT.\n"
    "  -v, --verbose  print one summary line per lookup on standard error\n"
    "  --login        ask for the data service user name and password and store them: the\n"
    "                 password in the desktop's Secret Service, never in config.json; then\n"
    "                 end. Not a terminal on standard input: reads the two lines from it\n"
    "  --source hamqth  with --login: HamQTH's free account instead, asked after the data\n"
    "                 service (its password in the Secret Service too)\n"
    "  --help         show this text\n"
    "  --version      show the version\n";

std::variant<Options, UsageError> parseOptions(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--login") {
      options.login = true;
    } else if (arg == "--source") {
      if (i + 1 >= argc) return UsageError{"--source needs a source name (hamqth)"};
      options.source = argv[++i];
      if (options.source != "hamqth") return UsageError{"unknown source " + options.source + " (hamqth)"};
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      // A word starting with '-' is an unknown option, anything else a stray argument, as in
      // "vok-daemon foo".
      return UsageError{(arg.starts_with('-') ? "unknown option " : "unexpected argument ") +
                        std::string(arg)};
    }
  }
  // A later --login could still pair with --source, so this waits until every argument is read.
  if (!options.source.empty() && !options.login) return UsageError{"--source goes with --login"};
  return options;
}

}  // namespace vok::daemon
