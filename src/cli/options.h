#pragma once
// The command line of vok.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vok::cli {

struct Options {
  bool json = false;
  bool refresh = false;
  std::optional<double> timeout;
  bool help = false;
  bool version = false;
  std::vector<std::string> calls;  // empty: read standard input
};

struct UsageError {
  std::string message;
};

std::variant<Options, UsageError> parseOptions(int argc, const char* const* argv);

extern const char* const kUsageLine;
extern const char* const kHelp;

}  // namespace vok::cli
