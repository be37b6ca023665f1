#pragma once
// The country file in use: $VOK_CTY_FILE, else "cty.csv" in the configuration directory (a
// newer copy the user fetched), else the one the system's hamradio-files installs. Read on
// first use and again when it changes; safe to share between threads.

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "prefix/country_table.h"

namespace vok::prefix {

inline constexpr const char* kSystemCountryFile = "/usr/share/hamradio-files/cty.csv";

// Which file to read now, for a configuration directory.
std::string countryFilePath(const std::string& configDirectory);

class CountryFile {
 public:
  using Clock = std::chrono::steady_clock;
  using Report = std::function<void(const std::string& line)>;
  // How long a reading stands before the file's modification time is looked at again.
  static constexpr std::chrono::seconds kRecheck{60};
  // The real file is under 1 MiB; anything past this is not one.
  static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;
  // Malformed lines told one by one per reading; the rest are counted in one line.
  static constexpr std::size_t kMalformedLinesTold = 20;

  // report receives the lines worth telling, their outside text made visible: malformed lines
  // (bounded per reading), a file that is missing or cannot be read (once).
  CountryFile(std::string configDirectory, Report report,
              Clock::duration recheck = kRecheck);

  std::optional<Place> resolve(std::string_view callsign);
  // The table as last read (empty when there is no file); reads or rereads as resolve does.
  std::shared_ptr<const CountryTable> table();

 private:
  struct Stamp {
    std::string path;
    std::timespec modified{};
    bool exists = false;
  };
  void reload(const Stamp& stamp);

  const std::string configDirectory_;
  const Report report_;
  const Clock::duration recheck_;
  std::mutex lock_;
  std::shared_ptr<const CountryTable> table_;  // guarded
  std::optional<Stamp> stamp_;                 // guarded; nothing before the first reading
  Clock::time_point checked_{};                // guarded
  bool saidMissing_ = false;                   // guarded
};

}  // namespace vok::prefix
