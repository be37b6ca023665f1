/*
 * Builds the relaunch command by putting the path in single quotes for the shell.
 */
#include "app/relaunch_command.h"

namespace vok::app {

std::string relaunchCommand(const std::string& executablePath) {
  std::string quoted;
  for (const char c : executablePath) {
    // Example: it's becomes 'it'\''s': close the quote, add an escaped quote, then reopen.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return "sleep 0.5; exec '" + quoted + "'";
}

}  // namespace vok::app
