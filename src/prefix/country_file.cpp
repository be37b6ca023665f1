#include "prefix/country_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vok::prefix {

namespace {

bool sameTime(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::optional<std::string> readWhole(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (error != 0) return std::nullopt;
  return text;
}

}  // namespace

std::string countryFilePath(const std::string& configDirectory) {
  if (const char* chosen = std::getenv("VOK_CTY_FILE"); chosen && *chosen) return chosen;
  std::string own = configDirectory + "/cty.csv";
  if (struct stat file; ::stat(own.c_str(), &file) == 0) return own;
  return kSystemCountryFile;
}

CountryFile::CountryFile(std::string configDirectory, Report report, Clock::duration recheck)
    : configDirectory_(std::move(configDirectory)), report_(std::move(report)), recheck_(recheck) {}

std::optional<Place> CountryFile::resolve(std::string_view callsign) {
  const auto current = table();
  if (!current) return std::nullopt;
  return current->resolve(callsign);
}

std::shared_ptr<const CountryTable> CountryFile::table() {
  const auto now = Clock::now();
  {
    std::lock_guard guard(lock_);
    if (stamp_ && now - checked_ < recheck_) return table_;
    checked_ = now;  // the other threads go on with the table they have meanwhile
    if (!stamp_) stamp_ = Stamp{};  // a first reading is awaited by nobody else
  }
  Stamp stamp;
  stamp.path = countryFilePath(configDirectory_);
  struct stat file {};
  stamp.exists = ::stat(stamp.path.c_str(), &file) == 0;
  stamp.modified = file.st_mtim;
  bool changed = false;
  {
    std::lock_guard guard(lock_);
    changed = !table_ || stamp_->path != stamp.path || stamp_->exists != stamp.exists ||
              !sameTime(stamp_->modified, stamp.modified);
  }
  if (changed) reload(stamp);
  std::lock_guard guard(lock_);
  return table_;
}

void CountryFile::reload(const Stamp& stamp) {
  std::shared_ptr<const CountryTable> table;
  std::string missing;
  if (stamp.exists) {
    int error = 0;
    if (const auto text = readWhole(stamp.path, error)) {
      const auto report = [this, &stamp](std::size_t line, std::string_view why) {
        if (report_) {
          report_(stamp.path + " line " + std::to_string(line) + " skipped: " + std::string(why));
        }
      };
      table = std::make_shared<const CountryTable>(CountryTable::parse(*text, report));
    } else {
      missing = stamp.path + ": " + std::strerror(error);
    }
  } else {
    missing = stamp.path + ": " + std::strerror(ENOENT);
  }
  bool say = false;
  {
    std::lock_guard guard(lock_);
    stamp_ = stamp;
    table_ = std::move(table);
    say = !missing.empty() && !saidMissing_;
    saidMissing_ = !missing.empty();
  }
  if (say && report_) report_("no country file (" + missing + "); no country from the prefix");
}

}  // namespace vok::prefix
