/*
 * Turns argv into Options or a UsageError, stopping at the first bad argument. Every action name
 * is checked against the known actions. --help and --version only set flags and parsing goes on.
 */
#include "app/app_options.h"

#include <string_view>

#include "app/app_actions.h"

namespace vok::app {

const char* const kUsageLine = "usage: vok-app [--action NAME] [URL...] [--help] [--version]\n";

const char* const kHelp =
    "usage: vok-app [--action NAME] [URL...] [--help] [--version]\n"
    "The VOK tray application: callsign lookups from its menu, the socket \"vok.sock\" in the\n"
    "configuration directory ($VOK_CONFIG_DIR, or ~/.config/vok) and vok:// URLs.\n"
    "A second start hands its URLs (or, without any, the lookup prompt) to the running one.\n"
    "  --action NAME  run a menu action in the running instance (started if need be):\n"
    "                 lookup, settings, check-updates, copy-socket-path, install-cli,\n"
    "                 restart, quit, lookup-selection (the hotkey's lookup of the selected\n"
    "                 text, for a shortcut bound in the desktop's keyboard settings)\n"
    "  --help         show this text\n"
    "  --version      show the version\n";

std::variant<Options, UsageError> parseOptions(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--action" || arg.starts_with("--action=")) {
      std::string_view name;
      if (arg == "--action") {
        if (++i == argc) return UsageError{"--action needs a name"};
        name = argv[i];
      } else {
        // 9 is the length of "--action=", so "--action=quit" yields "quit". A repeated --action
        // keeps the last name.
        name = arg.substr(9);
      }
      if (!isActionName(name)) return UsageError{"unknown action " + std::string(name)};
      options.action = name;
    } else if (arg.starts_with('-')) {
      return UsageError{"unknown option " + std::string(arg)};
    } else {
      options.urls.emplace_back(arg);
    }
  }
  // Checked after the loop, so the order of --action and URLs does not matter.
  if (!options.action.empty() && !options.urls.empty()) {
    return UsageError{"--action takes no URLs"};
  }
  return options;
}

}  // namespace vok::app
