#pragma once
// The command line of vok.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vok::cli {

// vok enrich: fills empty fields of an ADI log from lookups.
struct EnrichOptions {
  bool refresh = false;
  bool overwrite = false;
  std::optional<double> timeout;
  std::string input = "-";  // "-": standard input
  std::string output;       // empty: standard output, unless inPlace
  bool inPlace = false;
  bool backup = true;
  bool offline = false;  // the country file alone: no daemon, no lookups
  bool prefix = true;    // fill CONT, COUNTRY, DXCC, CQZ, ITUZ from the country file
};

struct Options {
  bool json = false;
  bool refresh = false;
  bool prefix = false;   // with json: ask for the "prefix" member
  bool offline = false;  // answer from the country file alone, without the daemon
  std::optional<double> timeout;
  bool help = false;
  bool version = false;
  std::string turn;  // "short" or "long": turn the antenna to the one CALL; empty: no turn
  std::vector<std::string> calls;  // empty: read standard input
  std::optional<EnrichOptions> enrich;
};

struct UsageError {
  std::string message;
};

std::variant<Options, UsageError> parseOptions(int argc, const char* const* argv);

extern const char* const kUsageLine;
extern const char* const kHelp;

}  // namespace vok::cli
