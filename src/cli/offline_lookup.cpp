/*
 * Answers each CALL from the country file alone: the table is loaded once when OfflineLookup is
 * built, and each lookup resolves the trimmed CALL to a place, adds a bearing when the own
 * position is known, and prints either a JSON line or a human block. Unlike the daemon session,
 * nothing here stops the run early; an unrecognised or invalid CALL only sets the flag that makes
 * the exit status 1.
 */
#include "cli/offline_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/input_lines.h"
#include "cli/lookup_session.h"
#include "cli/own_position.h"
#include "cli/request_line.h"
#include "core/bearing.h"
#include "prefix/country_file.h"
#include "settings/config_dir.h"
#include "terminal/visible_text.h"

namespace vok::cli {

namespace {

class OfflineLookup {
 public:
  explicit OfflineLookup(const Options& options)
      : options_(options),
        file_(configDirectory(),
              [](const std::string& line) {
                std::fprintf(stderr, "vok: %s\n", line.c_str());  // made visible by the file
              }),
        table_(file_.table()),
        own_(ownPosition()) {}

  void lookup(std::string_view rawCall) {
    if (!isValidUtf8(rawCall)) {
      std::fputs("vok: skipped a CALL that is not valid UTF-8\n", stderr);
      anyUnknown_ = true;
      return;
    }
    const std::string_view call = trimCall(rawCall);
    if (call.empty()) return;
    // A country file that yields no table leaves every CALL unknown, so the run then ends with
    // status 1.
    const auto place = table_ ? table_->resolve(call) : std::nullopt;
    if (!place) anyUnknown_ = true;
    std::optional<Bearing> bearing;
    // A bearing needs both ends; own_ is passed first then second, in the same order as the
    // place's lat and lon.
    if (place && own_) bearing = computeBearing(own_->first, own_->second, place->lat, place->lon);
    const std::string text = options_.json ? jsonLine(call, place, bearing)
                                           : humanBlock(call, place, bearing);
    // A blank line separates human blocks; JSON output stays one object per line.
    if (printedOne_ && !options_.json) std::fputc('\n', stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    printedOne_ = true;
  }

  int exitStatus() const { return anyUnknown_ ? kExitLookupFailed : kExitOk; }

 private:
  // The "prefix" member as the daemon writes it, under the CALL as given.
  static std::string jsonLine(std::string_view call, const std::optional<prefix::Place>& place,
                              const std::optional<Bearing>& bearing) {
    // An unknown prefix leaves the member as JSON null, so the line still carries "prefix".
    nlohmann::json member = nullptr;
    if (place) {
      member = {{"country", place->country}, {"dxcc", place->dxcc},
                {"continent", place->continent}, {"cqzone", place->cqZone},
                {"ituzone", place->ituZone}, {"lat", place->lat}, {"lon", place->lon},
                {"utc", place->utcOffset}};
      if (bearing) {
        member["bearing"] = {{"heading", bearing->heading},
                             {"longpath", bearing->longpath},
                             {"label", bearing->label}};
      }
    }
    const nlohmann::json line = {{"input", call}, {"prefix", std::move(member)}};
    return line.dump() + "\n";
  }

  static std::string humanBlock(std::string_view call, const std::optional<prefix::Place>& place,
                                const std::optional<Bearing>& bearing) {
    const std::string shown = visibleText(call);
    if (!place) return shown + ": unknown prefix\n";
    const auto heading = bearing ? std::optional<double>(bearing->heading) : std::nullopt;
    return shown + " (country file)\n  Prefix: " + prefix::placeText(*place, heading) + "\n";
  }

  const Options& options_;
  prefix::CountryFile file_;
  const std::shared_ptr<const prefix::CountryTable> table_;
  const std::optional<std::pair<double, double>> own_;
  bool anyUnknown_ = false;
  bool printedOne_ = false;
};

}  // namespace

int runOffline(const Options& options) {
  OfflineLookup offline(options);
  if (!options.calls.empty()) {
    for (const auto& call : options.calls) offline.lookup(call);
    return offline.exitStatus();
  }
  // Every line is looked up to the end of input; there is no daemon whose loss would stop the run.
  forEachInputLine([&](std::string_view line) {
    offline.lookup(line);
    return true;
  });
  return offline.exitStatus();
}

}  // namespace vok::cli
