#pragma once
// The command line of vok-app.

#include <string>
#include <variant>
#include <vector>

namespace vok::app {

struct Options {
  std::string action;             // --action NAME: run one menu action
  std::vector<std::string> urls;  // handed to the running instance
  bool help = false;
  bool version = false;
};

struct UsageError {
  std::string message;
};

std::variant<Options, UsageError> parseOptions(int argc, const char* const* argv);

extern const char* const kUsageLine;
extern const char* const kHelp;

}  // namespace vok::app
