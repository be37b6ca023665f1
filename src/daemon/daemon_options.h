#pragma once
// The command line of vok-daemon.

#include <string>
#include <variant>

namespace vok::daemon {

struct Options {
  bool verbose = false;  // one summary line per lookup on stderr
  bool login = false;    // ask for user name and password, store them, and end
  std::string source;    // with login: "hamqth" for HamQTH's account; empty: the data service
  bool help = false;
  bool version = false;
};

struct UsageError {
  std::string message;
};

std::variant<Options, UsageError> parseOptions(int argc, const char* const* argv);

extern const char* const kUsageLine;
extern const char* const kHelp;

}  // namespace vok::daemon
