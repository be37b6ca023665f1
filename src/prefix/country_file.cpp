/*
 * Chooses which country file to read and keeps one parsed table of it that threads share, reading
 * it again when the file's path, existence or modification time changes. table() decides under
 * lock_ whether a recheck is due, then calls stat without holding the lock, and calls reload when
 * the stamp differs. reload parses without the lock, then stores stamp_, table_ and saidMissing_
 * together under it. resolve goes through table(), so a lookup can be the call that rereads the
 * file.
 */
#include "prefix/country_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <variant>

#include "posix/regular_file.h"
#include "terminal/visible_text.h"

namespace vok::prefix {

namespace {

// Both fields must match, so a change in the nanoseconds alone counts as a new file.
bool sameTime(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::string countryFilePath(const std::string& configDirectory) {
  // A non-empty variable wins even when no file is there; an empty value counts as unset.
  if (const char* chosen = std::getenv("VOK_CTY_FILE"); chosen && *chosen) return chosen;
  std::string own = configDirectory + "/cty.csv";
  // The user's copy is used only when stat succeeds on it; the system path is returned without any
  // check that it exists.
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
    // Within recheck_ of the last check the table is returned without touching the file system:
    // with 60 s, a call 30 s after a check returns at once.
    if (stamp_ && now - checked_ < recheck_) return table_;
    checked_ = now;  // the other threads go on with the table they have meanwhile
    // Once the placeholder stamp and checked_ are set, callers within recheck_ get the still-empty
    // table instead of reading the file too.
    if (!stamp_) stamp_ = Stamp{};  // a first reading is awaited by nobody else
  }
  Stamp stamp;
  stamp.path = countryFilePath(configDirectory_);
  struct stat file {};
  // When stat fails, file stays zeroed, so a missing file has an all-zero modification time.
  stamp.exists = ::stat(stamp.path.c_str(), &file) == 0;
  stamp.modified = file.st_mtim;
  bool changed = false;
  {
    std::lock_guard guard(lock_);
    // A missing table forces a reload even when the stamp matches, so a file that was missing or
    // unreadable is tried again at each recheck.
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
  std::size_t untold = 0;
  if (stamp.exists) {
    auto read = readRegularFile(stamp.path, kMaxBytes);
    if (const auto* text = std::get_if<std::string>(&read)) {
      std::size_t malformed = 0;
      const auto report = [&](std::size_t line, std::string_view why) {
        // Counting goes on past the limit: with 25 malformed lines, 20 are told one by one and
        // untold becomes 5.
        if (++malformed > kMalformedLinesTold) return;
        if (report_) {
          report_(visibleText(stamp.path + " line " + std::to_string(line) + " skipped: " + std::string(why)));
        }
      };
      table = std::make_shared<const CountryTable>(CountryTable::parse(*text, report));
      untold = malformed > kMalformedLinesTold ? malformed - kMalformedLinesTold : 0;
    } else {
      const auto& error = std::get<RegularFileError>(read);
      missing = stamp.path + ": " +
                (error.kind == RegularFileError::Kind::tooLarge ? "larger than 16 MiB" : error.text());
    }
  } else {
    missing = stamp.path + ": " + std::strerror(ENOENT);
  }
  bool say = false;
  {
    std::lock_guard guard(lock_);
    // Stamp, table and missing state change together, so a reader never sees a new table beside an
    // old stamp.
    stamp_ = stamp;
    table_ = std::move(table);
    // A missing file is told only when it goes from present to missing; a good reading clears
    // saidMissing_, so a later loss is told again.
    say = !missing.empty() && !saidMissing_;
    saidMissing_ = !missing.empty();
  }
  // Reports go out after the lock is released, so a callback that calls table() cannot block on
  // the non-recursive mutex.
  if (!report_) return;
  if (untold > 0) {
    report_(visibleText(stamp.path + ": " + std::to_string(untold) + " more malformed lines skipped"));
  }
  if (say) report_(visibleText("no country file (" + missing + "); no country from the prefix"));
}

}  // namespace vok::prefix
