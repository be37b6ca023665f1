/*
 * Turns argv into either Options or a UsageError. An "enrich" first argument hands the rest to
 * parseEnrich, which fills EnrichOptions and wraps them in Options; otherwise parseOptions reads
 * CALLs and flags. Each parser walks the arguments left to right, stops at the first bad one with
 * a message, and checks combinations only after the loop, so a conflict between options is
 * reported only once every single argument was accepted. kUsageLine and kHelp are the texts main
 * prints on an error or for --help.
 */
#include "cli/options.h"

#include <string_view>

#include "plain/plain_text.h"

namespace vok::cli {

// Printed by main after every usage error message.
const char* const kUsageLine =
    "usage: vok [--json] [--prefix] [--refresh] [--timeout S] CALL...\n"
    "       vok [--json] [--refresh] [--timeout S] --turn CALL | --turn-long CALL\n"
    "       vok --offline [--json] CALL...\n"
    "       vok enrich [--refresh] [--overwrite] [--timeout S] [--offline] [--no-prefix]\n"
    "                  [-o OUT | --in-place [--no-backup]] [IN.adi]\n";

// Printed whole for --help, including the enrich part, whether the help came from vok or vok
// enrich.
const char* const kHelp =
    "usage: vok [--json] [--prefix] [--refresh] [--timeout S] CALL...\n"
    "       vok [--json] [--refresh] [--timeout S] --turn CALL | --turn-long CALL\n"
    "       vok --offline [--json] CALL...\n"
    "Looks up callsigns through the running vok-daemon; without CALL, reads one per line\n"
    "from standard input. Without --json, control characters are shown as escapes:\n"
    "\\t \\n \\r, \\xNN for other C0 controls, DEL and bytes that are not UTF-8, \\uNNNN for\n"
    "C1 controls and U+2028/U+2029, and \\\\ for a backslash.\n"
    "  --json       print every reply line exactly as the daemon sent it; a CALL too long\n"
    "               for the socket (1 MiB) gets a bad_request reply of the same form\n"
    "  --prefix     with --json: every reply also carries \"prefix\", what the country file\n"
    "               says of the call (null when it knows no prefix of it); without --json a\n"
    "               failed lookup always shows it in a \"Prefix:\" line\n"
    "  --offline    country, zones and heading from the country file alone, without the\n"
    "               daemon or an account; exit status 1 when a CALL's prefix is unknown\n"
    "  --refresh    ask the data service even when the cache holds the record\n"
    "  --timeout S  seconds allowed for a fetch from the data service (default 30); vok\n"
    "               waits at most 3 * S + 10 seconds for each answer of the daemon\n"
    "  --turn CALL  after the lookup, turn the antenna to CALL's heading through the\n"
    "               rotator of the settings (\"rotator\": host:port of a rotctld)\n"
    "  --turn-long CALL  the same on the long path\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "vok enrich [--refresh] [--overwrite] [--timeout S] [--offline] [--no-prefix]\n"
    "           [-o OUT | --in-place [--no-backup]] [IN.adi]\n"
    "Fills the empty fields of an ADI log from lookups, each distinct CALL asked once, and\n"
    "writes the log with only those fields added; reads standard input when IN is absent\n"
    "or \"-\", writes standard output unless -o or --in-place. Fields filled: NAME, EMAIL,\n"
    "and for a CALL without prefix or suffix also QTH, GRIDSQUARE, COUNTRY, STATE, CNTY,\n"
    "LAT, LON, DXCC, CQZ, ITUZ. After a rate_limited or auth_failed answer no further\n"
    "lookups are asked; the rest of the log is written unchanged, and a later run goes on.\n"
    "The country file fills CONT for every record, and COUNTRY, DXCC, CQZ and ITUZ where\n"
    "the lookup failed or its record lacks them.\n"
    "  --overwrite  replace fields that already have a value\n"
    "  --offline    fill only what the country file gives: no daemon, no lookups\n"
    "  --no-prefix  leave the country file out\n"
    "  -o OUT       write OUT (through a temporary file renamed over it at the end)\n"
    "  --in-place   replace IN the same way, keeping the original as IN.bak\n"
    "  --no-backup  with --in-place: keep no IN.bak\n"
    "\n"
    "Exit status: 0 every lookup succeeded (or, for enrich, was not found; for a turn, the\n"
    "antenna was commanded), 1 one failed (for a turn also: no bearing, or the rotator\n"
    "refused or did not answer), 2 usage error, 3 the daemon cannot be reached or did not\n"
    "answer in time.\n"
    "The country file: $VOK_CTY_FILE, else cty.csv in the configuration directory, else\n"
    "/usr/share/hamradio-files/cty.csv.\n";

namespace {

// "--name VALUE" or "--name=VALUE" at argv[i]; nothing when arg is another option.
std::optional<std::variant<std::string_view, UsageError>> optionValue(
    std::string_view name, int argc, const char* const* argv, int& i) {
  // arg must equal name exactly or be followed at once by '=': "--timeoutx" falls through as
  // nothing, while "--timeout=" gives an empty value the caller must check.
  const std::string_view arg = argv[i];
  if (arg == name) {
    // i stays put when the value is missing; otherwise it is advanced past the value, so the
    // caller's loop does not read the value as an argument.
    if (i + 1 == argc) return UsageError{std::string(name) + " needs a value"};
    return std::string_view(argv[++i]);
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    return arg.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::variant<Options, UsageError> parseEnrich(int argc, const char* const* argv) {
  EnrichOptions enrich;
  bool haveInput = false;
  bool optionsEnded = false;
  bool noBackup = false;
  // argv[1] is "enrich" itself, so options start at argv[2].
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // After "--", a lone "-" (standard input), an empty argument or anything not starting with '-'
    // is the log to read, and only one is allowed; e.g. "vok enrich -- -log.adi" reads the file
    // named -log.adi.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      if (haveInput) return UsageError{"enrich reads one log, not also \"" + std::string(arg) + "\""};
      enrich.input = arg;
      haveInput = true;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      Options help;
      help.help = true;
      return help;
    } else if (arg == "--refresh") {
      enrich.refresh = true;
    } else if (arg == "--overwrite") {
      enrich.overwrite = true;
    } else if (arg == "--in-place") {
      enrich.inPlace = true;
    } else if (arg == "--no-backup") {
      noBackup = true;
    } else if (arg == "--offline") {
      enrich.offline = true;
    } else if (arg == "--no-prefix") {
      enrich.prefix = false;
    } else if (auto timeout = optionValue("--timeout", argc, argv, i)) {
      if (auto* error = std::get_if<UsageError>(&*timeout)) return *error;
      const auto value = std::get<std::string_view>(*timeout);
      enrich.timeout = plain::number(value);
      if (!enrich.timeout) {
        return UsageError{"--timeout needs a number of seconds, not \"" + std::string(value) + "\""};
      }
    } else if (auto out = arg == "-o" ? optionValue("-o", argc, argv, i)
                                      : optionValue("--output", argc, argv, i)) {
      if (auto* error = std::get_if<UsageError>(&*out)) return *error;
      enrich.output = std::get<std::string_view>(*out);
      if (enrich.output.empty()) return UsageError{"-o needs a file name"};
    } else {
      return UsageError{"unknown option " + std::string(arg)};
    }
  }
  if (enrich.inPlace && !enrich.output.empty()) {
    return UsageError{"-o and --in-place exclude each other"};
  }
  // input is still "-" when no log was named, so --in-place without IN is refused here too.
  if (enrich.inPlace && enrich.input == "-") {
    return UsageError{"--in-place needs a file to read, not standard input"};
  }
  if (noBackup && !enrich.inPlace) return UsageError{"--no-backup goes with --in-place"};
  if (enrich.offline && !enrich.prefix) {
    return UsageError{"--offline and --no-prefix leave nothing to fill"};
  }
  // backup matters only with --in-place, which the check above guarantees whenever --no-backup was
  // given.
  enrich.backup = !noBackup;
  Options options;
  options.enrich = std::move(enrich);
  return options;
}

}  // namespace

std::variant<Options, UsageError> parseOptions(int argc, const char* const* argv) {
  // Only the first argument selects enrich; "vok --json enrich" looks up a CALL named enrich.
  if (argc > 1 && std::string_view(argv[1]) == "enrich") return parseEnrich(argc, argv);
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" or an empty argument is a CALL here, unlike in enrich, where "-" means standard
    // input.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.calls.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--refresh") {
      options.refresh = true;
    } else if (arg == "--turn" || arg == "--turn-long") {
      // The CALL is the next argument even when it starts with '-', and it joins calls like any
      // other.
      if (!options.turn.empty()) return UsageError{"--turn and --turn-long are given once"};
      if (i + 1 == argc) return UsageError{std::string(arg) + " needs a CALL"};
      // turn holds the direction word that LookupSession puts into the request; empty means no
      // turn.
      options.turn = arg == "--turn" ? "short" : "long";
      options.calls.emplace_back(argv[++i]);
    } else if (arg == "--prefix") {
      options.prefix = true;
    } else if (arg == "--offline") {
      options.offline = true;
    } else if (arg == "--help" || arg == "-h") {
      // --help and --version only set flags; main checks them after a successful parse, so a later
      // bad option still gives a usage error.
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
      options.timeout = plain::number(value);
      if (!options.timeout) {
        return UsageError{"--timeout needs a number of seconds, not \"" + std::string(value) + "\""};
      }
    } else {
      return UsageError{"unknown option " + std::string(arg)};
    }
  }
  // These checks follow the loop so options may come in any order; "vok --turn K1ABC W1AW" leaves
  // two calls and is refused below.
  if (options.offline && !options.turn.empty()) {
    return UsageError{"--offline asks no daemon, so it cannot turn the antenna"};
  }
  // One antenna, one direction: a second CALL would turn it away at once.
  if (!options.turn.empty() && options.calls.size() != 1) {
    return UsageError{"--turn and --turn-long take exactly one CALL"};
  }
  return options;
}

}  // namespace vok::cli
