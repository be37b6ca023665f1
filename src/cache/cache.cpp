#include "cache/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <sqlite3.h>

#include "cache/record_text.h"
#include "cache/set_aside.h"
#include "core/log.h"
#include "core/service_host.h"
#include "settings/config_dir.h"

namespace vok {

namespace {

constexpr const char* kJournalMode = "PRAGMA journal_mode=WAL;";
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS vok(\n  call TEXT PRIMARY KEY,\n  data TEXT NOT NULL,\n  updated INTEGER NOT NULL\n);";
// Files from before records had other sources than the data service gain the column; their
// rows, all from the data service, keep it empty. New files take the same two steps, so
// every file has one schema.
constexpr const char* kHasSource = "SELECT source FROM vok LIMIT 0";
constexpr const char* kAddSource = "ALTER TABLE vok ADD COLUMN source TEXT NOT NULL DEFAULT ''";
constexpr const char* kRead = "SELECT data, updated, source FROM vok WHERE call = ?";
constexpr const char* kWrite = "INSERT OR REPLACE INTO vok(call, data, updated, source) VALUES(?, ?, ?, ?)";

// How long a write waits for another process (a second daemon) to finish with the file.
constexpr int kBusyTimeoutMs = 2000;

// Text lengths are bound as int.
constexpr std::size_t kMaxText = 1'000'000'000;

void report(const std::string& text) { logLine("cache", text); }

// The file is not (or no longer) a database SQLite can read.
bool damaged(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// SQLite would create the file 0644 less the umask; it gives its -wal and -shm files the mode
// of the database file. Creating the file ourselves makes all three owner-only without
// touching the process-wide umask. An existing file keeps the mode its owner chose.
void createOwnerOnly(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);  // a umask that took the owner's bits would leave SQLite unable to write
  ::close(fd);
}

sqlite3* openDatabase(const std::string& path) {
  createOwnerOnly(path);
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

std::int64_t now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Returns a reused statement to its initial state when the call is done with it,
// so it holds no read snapshot or lock between calls.
struct ResetAfterUse {
  sqlite3_stmt* statement;
  ~ResetAfterUse() { sqlite3_reset(statement); }
};

}  // namespace

void Cache::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

std::unique_ptr<Cache> Cache::open() {
  if (!ensureConfigDirectory()) return nullptr;
  std::string path = configPath("vok.db");
  sqlite3* db = openDatabase(path);
  if (!db) return nullptr;
  std::unique_ptr<Cache> cache(new Cache(db, std::move(path)));
  if (!cache->prepareFile() && !cache->startOver()) return nullptr;
  return cache;
}

Cache::Cache(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Cache::~Cache() { close(); }

void Cache::close() {
  read_.reset();
  write_.reset();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

int Cache::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK && message) report(message);
  sqlite3_free(message);
  return rc;
}

bool Cache::prepareFile() {
  const int journal = exec(kJournalMode);
  const int schema = exec(kSchema);
  if (damaged(journal) || damaged(schema)) return false;
  sqlite3_stmt* probe = nullptr;
  const int has = sqlite3_prepare_v2(db_, kHasSource, -1, &probe, nullptr);
  sqlite3_finalize(probe);
  if (has == SQLITE_OK) return true;
  if (damaged(has)) return false;
  return !damaged(exec(kAddSource));
}

bool Cache::startOver() {
  close();
  const auto keptAs = setAsideDamaged(path_);
  if (!keptAs) {
    report("vok.db is not a usable database and could not be set aside; running without cache");
    return false;
  }
  report("vok.db was not a usable database; kept as " + *keptAs + ", starting a new one");
  db_ = openDatabase(path_);
  if (!db_) return false;
  if (prepareFile()) return true;
  close();
  return false;
}

sqlite3_stmt* Cache::statement(Statement& slot, const char* sql) {
  if (!slot && db_) {
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) == SQLITE_OK) {
      slot.reset(prepared);
    } else {
      sqlite3_finalize(prepared);
    }
  }
  return slot.get();
}

std::optional<CachedRecord> Cache::read(const std::string& call, int& rc) {
  rc = SQLITE_OK;
  if (call.size() > kMaxText) return std::nullopt;
  sqlite3_stmt* select = statement(read_, kRead);
  if (!select) return std::nullopt;
  ResetAfterUse reset{select};
  sqlite3_bind_text(select, 1, call.data(), static_cast<int>(call.size()), SQLITE_TRANSIENT);
  rc = sqlite3_step(select);
  if (rc != SQLITE_ROW) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
  if (!text) return std::nullopt;
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select, 0));
  CachedRecord found{decodeFields(std::string_view(text, size)), sqlite3_column_int64(select, 1), {}};
  const auto* source = reinterpret_cast<const char*>(sqlite3_column_text(select, 2));
  found.source = source != nullptr && *source != '\0' ? source : std::string(liveSourceName);
  return found;
}

std::optional<CachedRecord> Cache::find(const std::string& call) {
  std::lock_guard guard(lock_);
  int rc = SQLITE_OK;
  auto found = read(call, rc);
  if (damaged(rc)) {
    report(sqlite3_errstr(rc));
    startOver();
  }
  return found;
}

std::optional<std::pair<Fields, std::int64_t>> Cache::get(const std::string& call) {
  auto found = find(call);
  if (!found) return std::nullopt;
  return std::make_pair(std::move(found->fields), found->updated);
}

int Cache::write(const std::string& call, const std::string& data, std::int64_t time,
                 const std::string& source) {
  if (call.size() > kMaxText || data.size() > kMaxText || source.size() > kMaxText) return SQLITE_TOOBIG;
  sqlite3_stmt* insert = statement(write_, kWrite);
  if (!insert) return SQLITE_ERROR;
  ResetAfterUse reset{insert};
  // Full lengths: a value with a NUL in it is stored whole.
  sqlite3_bind_text(insert, 1, call.data(), static_cast<int>(call.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(insert, 3, time);
  sqlite3_bind_text(insert, 4, source.data(), static_cast<int>(source.size()), SQLITE_TRANSIENT);
  return sqlite3_step(insert);
}

std::int64_t Cache::put(const std::string& call, const Fields& fields, const std::string& source) {
  const std::int64_t time = now();
  const std::string data = encodeFields(fields);
  std::lock_guard guard(lock_);
  const int rc = write(call, data, time, source);
  if (damaged(rc)) {
    report(sqlite3_errstr(rc));
    if (startOver()) write(call, data, time, source);
  }
  return time;
}

}  // namespace vok
