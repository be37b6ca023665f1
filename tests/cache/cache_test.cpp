#include "cache/cache.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/service_host.h"
#include "support/temp_config.h"

namespace vok {
namespace {

namespace fs = std::filesystem;

Fields record(std::initializer_list<std::pair<std::string, std::string>> items) { return Fields{items}; }

std::int64_t now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// A second, independent connection to look at what the cache left on disk.
class Raw {
 public:
  explicit Raw(const std::string& path) { sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr); }
  ~Raw() { sqlite3_close(db_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // Rows of one query, columns joined with "|".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i) row += "|";
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        row.append(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
      }
      out.push_back(row);
    }
    sqlite3_finalize(statement);
    return out;
  }
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Sets an event when a statement beginning with a given text starts to run on any SQLite
// connection opened while it lives.
class StatementStarts {
 public:
  explicit StatementStarts(std::string prefix) {
    prefix_ = std::move(prefix);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&init));
  }
  ~StatementStarts() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&init)); }
  StatementStarts(const StatementStarts&) = delete;
  StatementStarts& operator=(const StatementStarts&) = delete;

  bool waitFor(std::chrono::seconds within) {
    std::unique_lock lock(mutex_);
    return started_.wait_for(lock, within, [] { return seen_; });
  }

 private:
  static int init(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &onStatement, nullptr);
    return SQLITE_OK;
  }
  static int onStatement(unsigned, void*, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql != nullptr && std::string_view(sql).starts_with(prefix_)) {
      std::lock_guard lock(mutex_);
      seen_ = true;
      started_.notify_all();
    }
    return 0;
  }
  static inline std::string prefix_;
  static inline std::mutex mutex_;
  static inline std::condition_variable started_;
  static inline bool seen_ = false;
};

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Cache, StoresRecordsInTheirTextFormAndReadsThemBack) {
  test::TempConfig config;
  auto cache = Cache::open();
  ASSERT_TRUE(cache);
  const Fields fields = record({{"name", "A\\B"}, {"addr", "line 1\nline 2"}, {"nul", std::string("x\0y", 3)}});
  const auto before = now();
  const auto stored = cache->put("N0CALL", fields);
  EXPECT_GE(stored, before);
  EXPECT_LE(stored, now());

  auto hit = cache->get("N0CALL");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, fields);
  EXPECT_EQ(hit->second, stored);
  EXPECT_FALSE(cache->get("n0call"));  // compared byte for byte
  EXPECT_FALSE(cache->get("N0CAL"));

  // The empty record is a row with empty text, and still a hit.
  cache->put("EMPTY", {});
  ASSERT_TRUE(cache->get("EMPTY"));
  EXPECT_TRUE(cache->get("EMPTY")->first.items.empty());

  Raw raw(config.path("vok.db"));
  const char stored_text[] = "name=A\\\\B\naddr=line 1\\nline 2\nnul=x\0y\n";
  EXPECT_EQ(raw.rows("SELECT data FROM vok WHERE call = 'N0CALL'"),
            std::vector<std::string>{std::string(stored_text, sizeof stored_text - 1)});
  EXPECT_EQ(raw.rows("SELECT length(data) FROM vok WHERE call = 'EMPTY'"), std::vector<std::string>{"0"});
  EXPECT_EQ(raw.rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(raw.rows("SELECT sql FROM sqlite_master WHERE name = 'vok'"),
            std::vector<std::string>{
                "CREATE TABLE vok(\n  call TEXT PRIMARY KEY,\n  data TEXT NOT NULL,\n  updated INTEGER NOT NULL\n, source TEXT NOT NULL DEFAULT '')"});
}

TEST(Cache, ReadsStoredTextThatOnlyADecoderCanMeetAndKeepsRowsAcrossOpens) {
  test::TempConfig config;
  ASSERT_TRUE(Cache::open());
  {
    Raw raw(config.path("vok.db"));
    raw.exec("INSERT INTO vok(call, data, updated) VALUES('A', 'a=1\nb=2\na=3\nlast line', 17)");
  }
  auto cache = Cache::open();
  ASSERT_TRUE(cache);
  auto hit = cache->get("A");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, record({{"a", "3"}, {"b", "2"}}));
  EXPECT_EQ(hit->second, 17);
}

// A file from before sources were kept: its rows stay, read as the data service's, and
// new rows keep where they came from.
TEST(Cache, AFileWithoutSourcesKeepsItsRowsAndGainsThem) {
  test::TempConfig config;
  ASSERT_EQ(::mkdir(config.dir().c_str(), 0700), 0);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(config.path("vok.db").c_str(), &db), SQLITE_OK);
    sqlite3_close(db);
    Raw raw(config.path("vok.db"));
    raw.exec("CREATE TABLE vok(\n  call TEXT PRIMARY KEY,\n  data TEXT NOT NULL,\n  updated INTEGER NOT NULL\n)");
    raw.exec("INSERT INTO vok VALUES('OLD1', 'name=Old\n', 17)");
  }
  auto cache = Cache::open();
  ASSERT_TRUE(cache);
  auto old = cache->find("OLD1");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->fields, record({{"name", "Old"}}));
  EXPECT_EQ(old->updated, 17);
  EXPECT_EQ(old->source, liveSourceName);

  cache->put("K1ABC", record({{"name", "Free"}}), "hamqth.com");
  cache.reset();
  cache = Cache::open();  // the column is there now: opening again changes nothing
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->find("K1ABC")->source, "hamqth.com");
  EXPECT_EQ(cache->find("OLD1")->fields, record({{"name", "Old"}}));
}

TEST(Cache, WritingACallAgainReplacesItsRowAndTime) {
  test::TempConfig config;
  auto cache = Cache::open();
  ASSERT_TRUE(cache);
  cache->put("N0CALL", record({{"name", "old"}}));
  Raw raw(config.path("vok.db"));
  raw.exec("UPDATE vok SET updated = 1000");
  ASSERT_EQ(cache->get("N0CALL")->second, 1000);

  const auto stored = cache->put("N0CALL", record({{"name", "new"}, {"grid", "JO21"}}));
  EXPECT_GE(stored, now() - 5);
  EXPECT_EQ(cache->get("N0CALL")->first, record({{"name", "new"}, {"grid", "JO21"}}));
  EXPECT_EQ(cache->get("N0CALL")->second, stored);
  EXPECT_EQ(raw.rows("SELECT count(*) FROM vok"), std::vector<std::string>{"1"});
}

// The cache holds what the user looked up: owner-only whatever the umask, its logs too, and
// also when a damaged file made it start over.
TEST(Cache, ItsFilesAreOwnerOnlyWhateverTheUmask) {
  for (const bool damaged : {false, true}) {
    test::TempConfig config;
    fs::create_directories(config.dir());
    if (damaged) writeFile(config.path("vok.db"), std::string(4096, 'x'));
    const mode_t saved = ::umask(0);
    testing::internal::CaptureStderr();
    auto cache = Cache::open();
    testing::internal::GetCapturedStderr();
    ::umask(saved);
    ASSERT_TRUE(cache);
    cache->put("N0CALL", record({{"name", "x"}}));
    ASSERT_TRUE(cache->get("N0CALL"));
    for (const char* name : {"vok.db", "vok.db-wal", "vok.db-shm"}) {
      struct stat status {};
      ASSERT_EQ(::lstat(config.path(name).c_str(), &status), 0) << name;
      EXPECT_EQ(status.st_mode & 0777, 0600u) << name << (damaged ? " after starting over" : "");
    }
  }
}

// A second process holding the write lock: the write waits for it instead of being lost.
TEST(Cache, AWriteWaitsWhileAnotherConnectionHoldsTheLock) {
  using namespace std::chrono_literals;
  test::TempConfig config;
  StatementStarts inserts("INSERT OR REPLACE");  // the cache's write, not the one below
  auto cache = Cache::open();
  ASSERT_TRUE(cache);
  Raw other(config.path("vok.db"));
  other.exec("BEGIN IMMEDIATE");
  other.exec("INSERT INTO vok(call, data, updated) VALUES('QQ1OTHER', 'name=Other\n', 1)");
  std::thread releaser([&] {
    // Once the cache's own write has begun, and so meets the lock.
    EXPECT_TRUE(inserts.waitFor(30s));
    other.exec("COMMIT");
  });
  const Fields fields = record({{"name", "Ann"}});
  const auto stored = cache->put("N0CALL", fields);
  releaser.join();

  const auto hit = cache->get("N0CALL");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, fields);
  EXPECT_EQ(hit->second, stored);
  EXPECT_TRUE(cache->get("QQ1OTHER"));  // the other side's write is kept as well
}

TEST(Cache, NoCacheWhenTheDirectoryCannotBeMade) {
  test::TempConfig config;
  writeFile(config.root() + "/file", "x");
  setenv("VOK_CONFIG_DIR", (config.root() + "/file/vok").c_str(), 1);
  EXPECT_FALSE(Cache::open());
}

// A file that SQLite cannot read as a database is kept aside under a new name and a
// new cache begins; nothing else in the directory is touched.
TEST(Cache, DamagedFileIsKeptAsideAndANewCacheBegins) {
  const std::string notes = "the user's own file";
  for (const std::string& garbage : {std::string(4096, 'x'), std::string("SQLite format 3")}) {
    test::TempConfig config;
    fs::create_directories(config.dir());
    writeFile(config.path("vok.db"), garbage);
    writeFile(config.path("vok.db-wal"), "a stray log");  // must not spoil the new database
    writeFile(config.path("config.json"), notes);
    writeFile(config.path("vok.db.corrupt-1"), "an earlier one");

    testing::internal::CaptureStderr();
    auto cache = Cache::open();
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cache);
    EXPECT_NE(diagnostics.find("cache: "), std::string::npos);
    EXPECT_NE(diagnostics.find("vok.db.corrupt-2"), std::string::npos) << diagnostics;

    cache->put("N0CALL", record({{"name", "x"}}));
    EXPECT_TRUE(cache->get("N0CALL"));
    EXPECT_EQ(readFile(config.path("vok.db.corrupt-2")), garbage);
    EXPECT_EQ(readFile(config.path("vok.db.corrupt-1")), "an earlier one");
    EXPECT_EQ(readFile(config.path("config.json")), notes);
  }
}

TEST(Cache, TruncatedFileIsNoticedOnUseAndReplaced) {
  test::TempConfig config;
  ASSERT_TRUE(Cache::open());
  {
    Raw raw(config.path("vok.db"));
    raw.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
             "INSERT INTO vok(call, data, updated) SELECT 'C' || i, 'data=' || printf('%.300c', 'v'), 1 FROM n");
  }
  const auto path = config.path("vok.db");
  fs::resize_file(path, fs::file_size(path) / 2);

  testing::internal::CaptureStderr();
  auto cache = Cache::open();
  ASSERT_TRUE(cache);
  // Reads that reach the lost half fail; they count as misses, never as a crash.
  int hits = 0;
  for (int i = 0; i < 2000; ++i) hits += cache->get("C" + std::to_string(i)).has_value();
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  EXPECT_LT(hits, 2000);
  EXPECT_NE(diagnostics.find("vok.db.corrupt-1"), std::string::npos) << diagnostics;
  EXPECT_TRUE(fs::exists(config.path("vok.db.corrupt-1")));

  cache->put("N0CALL", record({{"name", "x"}}));
  EXPECT_TRUE(cache->get("N0CALL"));
}

TEST(Cache, ADirectoryInThePlaceOfTheFileMeansNoCache) {
  test::TempConfig config;
  fs::create_directories(config.path("vok.db"));
  writeFile(config.path("vok.db") + "/inside", "kept");
  EXPECT_FALSE(Cache::open());
  EXPECT_EQ(readFile(config.path("vok.db") + "/inside"), "kept");
}

// Runs one statement on every connection opened while it lives: a way to make
// the cache's own connection refuse writes.
class OnEveryConnection {
 public:
  explicit OnEveryConnection(const char* sql) {
    sql_ = sql;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&init));
  }
  ~OnEveryConnection() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&init));
    sql_ = nullptr;
  }

 private:
  static int init(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_exec(db, sql_, nullptr, nullptr, nullptr);
    return SQLITE_OK;
  }
  static inline const char* sql_ = nullptr;
};

TEST(Cache, AFailedWriteLosesOnlyThatRecord) {
  // A database that may grow by only a few pages stands for a full disk.
  for (const char* limit : {"PRAGMA max_page_count=4", "PRAGMA query_only=1"}) {
    SCOPED_TRACE(limit);
    test::TempConfig config;
    {
      auto first = Cache::open();
      ASSERT_TRUE(first);
      first->put("OLD", record({{"name", "kept"}}));
    }

    OnEveryConnection refuse(limit);
    testing::internal::CaptureStderr();
    auto cache = Cache::open();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cache);
    const auto stored = cache->put("BIG", record({{"data", std::string(64 * 1024, 'x')}}));
    EXPECT_GE(stored, now() - 5);
    EXPECT_FALSE(cache->get("BIG"));
    ASSERT_TRUE(cache->get("OLD"));
    EXPECT_EQ(cache->get("OLD")->first, record({{"name", "kept"}}));
    EXPECT_FALSE(fs::exists(config.path("vok.db.corrupt-1")));
  }
}

}  // namespace
}  // namespace vok
