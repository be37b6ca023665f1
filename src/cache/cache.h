#pragma once
// Every fetched record, kept in "vok.db" (SQLite) in the configuration directory. Safe to
// share between threads: a cache hit is answered beside a lookup that stores.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/fields.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vok {

struct CachedRecord {
  Fields fields;
  std::int64_t updated = 0;  // when it was stored
  std::string source;        // the host it came from, e.g. "hamqth.com"
};

class Cache {
 public:
  // Nothing when the directory or the database cannot be opened. A file that is
  // not a readable database is kept aside as "vok.db.corrupt-N" and a new one begun.
  static std::unique_ptr<Cache> open();
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The record, when and where from it was stored; nothing on a miss or any failure.
  // Records stored before sources were kept name the data service.
  std::optional<CachedRecord> find(const std::string& call);
  // find without the source.
  std::optional<std::pair<Fields, std::int64_t>> get(const std::string& call);
  // Stores the record; returns the time used, also when the write failed.
  // source: the answering host (empty: the data service).
  std::int64_t put(const std::string& call, const Fields& fields, const std::string& source = {});

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

  Cache(sqlite3* db, std::string path);
  int exec(const char* sql);
  // Journal mode and schema; false when the file turned out not to be a usable database.
  bool prepareFile();
  // Moves a damaged file aside and opens a new one; without success the cache holds no database.
  bool startOver();
  void close();
  sqlite3_stmt* statement(Statement& slot, const char* sql);
  std::optional<CachedRecord> read(const std::string& call, int& rc);
  int write(const std::string& call, const std::string& data, std::int64_t time, const std::string& source);

  // One call at a time: the prepared statements are shared, and a damaged file is replaced.
  std::mutex lock_;
  sqlite3* db_;  // guarded, like everything below
  std::string path_;
  // Prepared once and reset after every use: the cache-hit path is the hot one.
  Statement read_;
  Statement write_;
};

}  // namespace vok
