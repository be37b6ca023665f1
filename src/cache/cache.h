#pragma once
// Every fetched record, kept in "vok.db" (SQLite) in the configuration directory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/fields.h"

struct sqlite3;

namespace vok {

class Cache {
 public:
  // Nothing when the directory or the database cannot be opened.
  static std::unique_ptr<Cache> open();
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The record and the time it was stored; nothing on a miss or any failure.
  std::optional<std::pair<Fields, std::int64_t>> get(const std::string& call);
  // Stores the record; returns the time used, also when the write failed.
  std::int64_t put(const std::string& call, const Fields& fields);

 private:
  explicit Cache(sqlite3* db);
  void exec(const char* sql);
  sqlite3* db_;
};

}  // namespace vok
