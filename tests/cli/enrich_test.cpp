// vok enrich against a real vok-daemon and the fake data service.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon/child_process.h"
#include "daemon/daemon_fixture.h"
#include "posix/unique_fd.h"

namespace vok {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads the whole file as bytes; a path that cannot be opened yields an empty string rather than
// an error, which is why callers that need content assert on it.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is flushed and closed at the end of this statement, so the bytes are on
// disk before the next line runs.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Fixture logs live in the directory the build passes in as VOK_ENRICH_LOGS; the name is joined to
// it without any check that the file exists.
std::string logFile(const std::string& name) { return std::string(VOK_ENRICH_LOGS) + "/" + name; }

// Returns only the file names, sorted, so a test can compare a directory with a vector literal
// regardless of the order the filesystem lists entries in.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Arguments are taken by value, so prepending the binary path and the enrich subcommand leaves the
// caller's vector untouched; input is fed to the child's standard input.
test::ProcessResult enrich(std::vector<std::string> args, std::string_view input = {}) {
  args.insert(args.begin(), {VOK_CLI_PATH, "enrich"});
  return test::runProcess(args, input);
}

// Each test gets a fresh DaemonEnvironment with two records in the fake data service and an empty
// work directory, and starts the daemon only when it calls start().
class EnrichTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // W1AW carries location, zones and email; the other tests' expected logs and "Hiram Maxim"
    // depend on these exact values.
    env.fake.addRecord("W1AW", {{"call", "W1AW"}, {"fname", "Hiram"}, {"name", "Maxim"},
                                {"addr2", "Newington"}, {"state", "CT"}, {"county", "Hartford"},
                                {"country", "United States"}, {"grid", "FN31pr"},
                                {"lat", "41.7148"}, {"lon", "-72.7272"}, {"dxcc", "291"},
                                {"cqzone", "5"}, {"ituzone", "8"}, {"email", "w1aw@example.org"}});
    env.fake.addRecord("DL1ABC", {{"call", "DL1ABC"}, {"fname", "J\u00fcrgen"},
                                  {"name", "M\u00fcller"}, {"addr2", "K\u00f6ln"},
                                  {"country", "Germany"}, {"grid", "JO30"}, {"dxcc", "230"}});
    // The work directory is where tests write logs, outputs, backups and where vok's temporary
    // file appears, so entries() on it sees all of them.
    fs::create_directories(work());
    // An empty country file: the logs show what lookups alone fill in.
    writeFile(env.config.root() + "/empty.csv", "");
    ::setenv("VOK_CTY_FILE", (env.config.root() + "/empty.csv").c_str(), 1);
  }
  // setenv changes the whole test process, so it is undone here or the empty country file would
  // leak into later tests, including the prefix tests that need the system file.
  void TearDown() override { ::unsetenv("VOK_CTY_FILE"); }

  // Tests that check what happens without a daemon skip this call; the others need it before
  // running vok.
  void start() {
    daemon = env.startDaemon();
    ASSERT_TRUE(daemon);
  }

  // A subdirectory of the environment's root, so the empty country file and config stay out of
  // entries(work()).
  std::string work() const { return env.config.root() + "/logs"; }
  std::string path(const std::string& name) const { return work() + "/" + name; }

  // log.adi: a long cached part, then W1AW, whose lookup the fake service holds; a run
  // over it writes the first part and waits.
  std::string writeLogEndingInAHeldCall() {
    // The 10,000 N0CALL records are answered from the cache, so vok writes a large first part to
    // its output before it reaches W1AW.
    std::string log = "<EOH>\n";
    for (int i = 0; i < 10'000; ++i) log += "<CALL:6>N0CALL <BAND:3>20m <EOR>\n";
    log += "<CALL:4>W1AW<EOR>\n";
    writeFile(path("log.adi"), log);
    // The queued reply never arrives, so the W1AW request stays open and the run blocks with its
    // partial output on disk until the test intervenes.
    env.fake.enqueue([] {
      test::Reply held;
      held.never = true;
      return held;
    }());
    return log;
  }

  // How often the data service was asked for a callsign.
  std::size_t asked(const std::string& call) const {
    // Adding the bool comparison counts one for each request whose callsign parameter matches
    // exactly, so "N0CALL" and "n0call" would be counted apart.
    std::size_t n = 0;
    for (const auto& request : env.fake.requests()) n += request.param("callsign") == call;
    return n;
  }

  test::DaemonEnvironment env;
  std::unique_ptr<test::BackgroundProcess> daemon;
};

// One table row: fixture log name, extra arguments, fixture holding the exact expected output,
// exit code, and a substring standard error must contain.
struct LogCase {
  std::string input;
  std::vector<std::string> args;
  std::string expected;
  int exitCode;
  std::string err;  // in standard error
};

class EnrichLogTest : public EnrichTest, public ::testing::WithParamInterface<LogCase> {};

// Only the fields vok adds are new bytes: compared byte for byte with the expected log.
TEST_P(EnrichLogTest, WritesTheLogWithOnlyTheNewFields) {
  start();
  // Every row shares the same daemon and fake records from SetUp; only the input file and
  // arguments vary.
  const auto& c = GetParam();
  const std::string input = readFile(logFile(c.input));
  // Guards against a missing fixture, which readFile would turn into an empty string and a vacuous
  // byte comparison.
  ASSERT_FALSE(input.empty()) << c.input;
  const auto result = enrich(c.args, input);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  // The output must match the expected fixture byte for byte, so any change to untouched fields,
  // spacing or record order fails here.
  EXPECT_EQ(result.out, readFile(logFile(c.expected))) << c.input;
  EXPECT_THAT(result.err, HasSubstr(c.err));
}

// Rows cover case mixing, UTF-8 in bytes and characters, records without a CALL, portable calls,
// existing fields with and without --overwrite, damaged records that are copied unchanged, and
// calls that cannot be asked, which make the exit code 1.
INSTANTIATE_TEST_SUITE_P(
    Table, EnrichLogTest,
    ::testing::Values(
        LogCase{"mixed_case.adi", {}, "mixed_case.out.adi", 0,
                "2 records, 2 enriched, 16 fields added"},
        LogCase{"utf8_bytes.adi", {}, "utf8_bytes.out.adi", 0, "1 enriched"},
        LogCase{"utf8_characters.adi", {}, "utf8_characters.out.adi", 0, "1 enriched"},
        LogCase{"no_call.adi", {}, "no_call.out.adi", 0,
                "4 records, 1 enriched, 1 fields added, 0 cached, 1 live, 1 not found"},
        LogCase{"portable.adi", {}, "portable.out.adi", 0, "2 enriched, 4 fields added"},
        LogCase{"existing.adi", {}, "existing.kept.adi", 0, "1 enriched"},
        LogCase{"existing.adi", {"--overwrite"}, "existing.overwritten.adi", 0, "1 enriched"},
        LogCase{"truncated.adi", {}, "truncated.out.adi", 0,
                "record 2 at byte 40: a length past the end of the log; copied unchanged"},
        // Calls that cannot be asked fail on their own; the rest goes on.
        LogCase{"odd_calls.adi", {}, "odd_calls.out.adi", 1,
                "a CALL of 70 bytes is no callsign; not asked\n"
                "vok enrich: \\xff\\xfeAB: a CALL that is not UTF-8\n"
                "vok enrich: 3 records, 1 enriched, 5 fields added, 0 cached, 1 live, "
                "0 not found, 2 failed"},
        LogCase{"broken_tag.adi", {"-"}, "broken_tag.out.adi", 0,
                "record 2 at byte 40: a tag that never closes; copied unchanged"}));

// The first record is written before vok reads the field that shows the log counts
// characters: 4,100 records later, or after 70 calls that fill the window of requests.
const std::string kCharactersLate = [] {
  // With 4,100 records before it, the Köln field lies beyond what vok reads ahead from a pipe
  // before writing the first record.
  std::string log = "<CALL:6>DL1ABC<EOR>\n";
  for (int i = 0; i < 4100; ++i) log += "<BAND:3>20m<EOR>\n";
  return log + "<QTH:4>K\u00f6ln<EOR>\n";
}();
// Seventy calls fill the request window, so vok keeps reading past them and sees the Köln field
// before the first record is written.
const std::string kCharactersAfterManyCalls = [] {
  std::string log = "<CALL:6>DL1ABC<EOR>\n";
  // Q9X100 through Q9X169 are not among the fake's records, so each is a separate live request.
  for (int i = 0; i < 70; ++i) log += "<CALL:6>Q9X" + std::to_string(100 + i) + "<EOR>\n";
  return log + "<QTH:4>K\u00f6ln<EOR>\n";
}();

// asFile chooses a path argument or the same bytes on standard input; written is the text expected
// right after DL1ABC's CALL.
struct UnitCase {
  std::string log;
  bool asFile;  // else on standard input, from a pipe
  std::string written;
};

class EnrichUnitTest : public EnrichTest, public ::testing::WithParamInterface<UnitCase> {};

// Added fields count as the log's own fields do: all of a file's, or the read-ahead's.
TEST_P(EnrichUnitTest, CountsNewFieldsTheWayTheLogDoes) {
  start();
  const auto& c = GetParam();
  writeFile(path("log.adi"), c.log);
  // A file is read whole, so its counting rule is known before anything is written; a pipe is only
  // known as far as the read-ahead reaches.
  const auto result = c.asFile ? enrich({path("log.adi")}) : enrich({}, c.log);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // NAME:13 means characters were counted and NAME:15 means bytes: as a file and after many calls
  // vok saw Köln's 4 characters in 5 bytes, while on a pipe with 4,100 records it did not.
  EXPECT_THAT(result.out, HasSubstr("<CALL:6>DL1ABC" + c.written));
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnrichUnitTest,
    ::testing::Values(UnitCase{kCharactersLate, true, "<NAME:13>J\u00fcrgen M\u00fcller"},
                      UnitCase{kCharactersLate, false, "<NAME:15>J\u00fcrgen M\u00fcller"},
                      UnitCase{kCharactersAfterManyCalls, false, "<NAME:13>J\u00fcrgen M\u00fcller"}));

// With the system's country file: CONT everywhere, the entity where the lookup gave none.
class EnrichPrefixLogTest : public EnrichLogTest {};

// Reuses LogCase rows but removes the empty country file, so vok falls back to the system's file.
TEST_P(EnrichPrefixLogTest, AddsWhatTheCountryFileKnows) {
  ::unsetenv("VOK_CTY_FILE");
  // Rows with --offline run without a daemon, proving that mode needs none; every other row starts
  // one.
  if (std::find(GetParam().args.begin(), GetParam().args.end(), "--offline") ==
      GetParam().args.end()) {
    start();
  }
  const auto& c = GetParam();
  const auto result = enrich(c.args, readFile(logFile(c.input)));
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  EXPECT_EQ(result.out, readFile(logFile(c.expected))) << c.input;
  EXPECT_THAT(result.err, HasSubstr(c.err));
}

// The expected field counts differ from EnrichLogTest's rows for the same inputs because the
// country file adds fields the lookups left out.
INSTANTIATE_TEST_SUITE_P(
    Table, EnrichPrefixLogTest,
    ::testing::Values(
        // The lookups leave out a prefixed call's place: the designator's country fills it.
        LogCase{"portable.adi", {}, "portable.prefix.out.adi", 0, "2 enriched, 14 fields added"},
        LogCase{"no_call.adi", {}, "no_call.prefix.out.adi", 0, "2 enriched, 6 fields added"},
        LogCase{"mixed_case.adi", {"--offline"}, "mixed_case.offline.adi", 0,
                "2 records, 2 enriched, 10 fields added from the country file"},
        LogCase{"existing.adi", {"--no-prefix"}, "existing.kept.adi", 0, "1 enriched"}));

// Covers three output modes in turn: a separate file, in place with a backup, and in place with
// --no-backup.
TEST_F(EnrichTest, WritesAFileOrTheLogInPlaceKeepingABackup) {
  start();
  const std::string original = readFile(logFile("mixed_case.adi"));
  const std::string enriched = readFile(logFile("mixed_case.out.adi"));
  writeFile(path("log.adi"), original);
  // Mode 0600 is set here so the later check shows the rewritten log kept it instead of getting a
  // default mode.
  fs::permissions(path("log.adi"), fs::perms::owner_read | fs::perms::owner_write);

  // With -o nothing goes to standard output and the input log stays as it was.
  auto result = enrich({"-o", path("out.adi"), path("log.adi")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(readFile(path("out.adi")), enriched);
  EXPECT_EQ(readFile(path("log.adi")), original);

  // The in-place run replaces log.adi with the enriched text and keeps the old bytes in
  // log.adi.bak.
  result = enrich({"--in-place", path("log.adi")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(path("log.adi")), enriched);
  EXPECT_EQ(readFile(path("log.adi.bak")), original);
  EXPECT_EQ(fs::status(path("log.adi")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  writeFile(path("second.adi"), original);
  result = enrich({"--in-place", "--no-backup", path("second.adi")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(path("second.adi")), enriched);
  // No second.adi.bak and no leftover temporary file: exactly these four names remain.
  EXPECT_EQ(entries(work()),
            (std::vector<std::string>{"log.adi", "log.adi.bak", "out.adi", "second.adi"}));
}

// Uses EXPECT so a failing stat is reported but the test goes on with a zeroed struct.
struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// symlink_status does not follow the link, so this is true for the link itself even when its
// target is missing.
bool isLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// What is at the path given to -o or --in-place, and what must hold after the run.
struct TargetCase {
  std::string name;
  // Makes the target in dir; the arguments for vok enrich.
  std::function<std::vector<std::string>(const std::string& dir)> make;
  std::function<void(const std::string& dir)> check;
  bool needsRoot = false;  // for chown and mknod
};

// Read once at program start, before any test runs; every target row starts from this log and
// expects this enriched text.
const std::string kOriginal = readFile(logFile("mixed_case.adi"));
const std::string kEnriched = readFile(logFile("mixed_case.out.adi"));

// Owned by nobody:adm with setuid or setgid: the result keeps the owner, group and
// permission bits alone.
void makeForeign(const std::string& file, mode_t mode) {
  writeFile(file, kOriginal);
  // chown to another user and group needs root, which is why rows using this helper set needsRoot.
  ASSERT_EQ(::chown(file.c_str(), ::getpwnam("nobody")->pw_uid, ::getgrnam("adm")->gr_gid), 0);
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

void expectForeign(const std::string& file, mode_t mode) {
  const struct stat info = statOf(file);
  EXPECT_EQ(info.st_uid, ::getpwnam("nobody")->pw_uid);
  EXPECT_EQ(info.st_gid, ::getgrnam("adm")->gr_gid);
  // Masking with 07777 keeps the setuid, setgid and sticky bits, so a kept setuid or setgid bit
  // would fail against the plain mode the caller expects.
  EXPECT_EQ(info.st_mode & 07777, mode);
}

// A FIFO read by the test: opened first, without waiting, so vok's open finds a reader.
UniqueFd fifoReader;

// Reads from the FIFO until read returns zero or less, then closes the test's end.
std::string drainFifo() {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = ::read(fifoReader.get(), chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  fifoReader.reset();
  return bytes;
}

// Each row builds a different kind of target in the work directory and then checks that vok wrote
// through it while leaving the name itself as it was.
const std::vector<TargetCase> kTargets = {
    {"InPlaceThroughARelativeSymlink",
     [](const std::string& dir) {
       fs::create_directories(dir + "/real");
       writeFile(dir + "/real/log.adi", kOriginal);
       // The link is relative, so vok must resolve it against the link's directory; the backup
       // must land beside the real file, not beside the link.
       fs::create_symlink("real/log.adi", dir + "/log.adi");
       return std::vector<std::string>{"--in-place", dir + "/log.adi"};
     },
     [](const std::string& dir) {
       EXPECT_TRUE(isLink(dir + "/log.adi"));
       EXPECT_EQ(readFile(dir + "/real/log.adi"), kEnriched);
       EXPECT_EQ(readFile(dir + "/real/log.adi.bak"), kOriginal);
       EXPECT_EQ(entries(dir), (std::vector<std::string>{"log.adi", "real"}));
       EXPECT_EQ(entries(dir + "/real"), (std::vector<std::string>{"log.adi", "log.adi.bak"}));
     }},
    {"ToASymlinkedFile",
     [](const std::string& dir) {
       fs::create_directories(dir + "/real");
       writeFile(dir + "/real/out.adi", "old");
       writeFile(dir + "/in.adi", kOriginal);
       // The old content "old" is replaced through the link; the check also shows no temporary
       // file is left in real/.
       fs::create_symlink(dir + "/real/out.adi", dir + "/out.adi");
       return std::vector<std::string>{"-o", dir + "/out.adi", dir + "/in.adi"};
     },
     [](const std::string& dir) {
       EXPECT_TRUE(isLink(dir + "/out.adi"));
       EXPECT_EQ(readFile(dir + "/real/out.adi"), kEnriched);
       EXPECT_EQ(entries(dir + "/real"), std::vector<std::string>{"out.adi"});
     }},
    {"ToANewFileThroughADanglingSymlink",
     [](const std::string& dir) {
       fs::create_directories(dir + "/real");
       writeFile(dir + "/in.adi", kOriginal);
       // The link's target does not exist yet, so vok must create real/new.adi and keep the link
       // pointing at it.
       fs::create_symlink("real/new.adi", dir + "/out.adi");
       return std::vector<std::string>{"-o", dir + "/out.adi", dir + "/in.adi"};
     },
     [](const std::string& dir) {
       EXPECT_TRUE(isLink(dir + "/out.adi"));
       EXPECT_EQ(readFile(dir + "/real/new.adi"), kEnriched);
     }},
    {"IntoAFifo",
     [](const std::string& dir) {
       writeFile(dir + "/in.adi", kOriginal);
       EXPECT_EQ(::mkfifo((dir + "/out.adi").c_str(), 0600), 0);
       // O_NONBLOCK lets this open return with no writer present; once it is open, vok's open for
       // writing finds a reader and does not wait.
       fifoReader.reset(::open((dir + "/out.adi").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
       return std::vector<std::string>{"-o", dir + "/out.adi", dir + "/in.adi"};
     },
     [](const std::string& dir) {
       EXPECT_EQ(drainFifo(), kEnriched);
       EXPECT_TRUE(S_ISFIFO(statOf(dir + "/out.adi").st_mode));
       // The FIFO stays a FIFO and no temporary file is created beside it.
       EXPECT_EQ(entries(dir), (std::vector<std::string>{"in.adi", "out.adi"}));
     }},
    {"IntoADevice",
     [](const std::string& dir) {
       writeFile(dir + "/in.adi", kOriginal);
       // mknod of a character device needs root; the check only requires that the node is still a
       // character device afterwards.
       EXPECT_EQ(::mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       return std::vector<std::string>{"-o", dir + "/null", dir + "/in.adi"};
     },
     [](const std::string& dir) {
       EXPECT_TRUE(S_ISCHR(statOf(dir + "/null").st_mode));
       EXPECT_EQ(entries(dir), (std::vector<std::string>{"in.adi", "null"}));
     },
     true},
    {"InPlaceKeepingOwnerGroupAndMode",
     [](const std::string& dir) {
       // Setuid plus 0640; the check expects 0640, so the owner, group and plain bits are kept
       // while the setuid bit is not.
       makeForeign(dir + "/log.adi", 04640);
       return std::vector<std::string>{"--in-place", "--no-backup", dir + "/log.adi"};
     },
     [](const std::string& dir) {
       EXPECT_EQ(readFile(dir + "/log.adi"), kEnriched);
       expectForeign(dir + "/log.adi", 0640);
     },
     true},
    {"OverAFileKeepingOwnerGroupAndMode",
     [](const std::string& dir) {
       writeFile(dir + "/in.adi", kOriginal);
       // Setgid plus 0664 over an existing output; afterwards the mode must be 0664 with the same
       // owner and group.
       makeForeign(dir + "/out.adi", 02664);
       return std::vector<std::string>{"-o", dir + "/out.adi", dir + "/in.adi"};
     },
     [](const std::string& dir) {
       EXPECT_EQ(readFile(dir + "/out.adi"), kEnriched);
       expectForeign(dir + "/out.adi", 0664);
     },
     true},
};

class EnrichTargetTest : public EnrichTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(EnrichTargetTest, WritesWhereTheNameLeads) {
  // Skipping happens before start(), so rows needing root cost no daemon when run unprivileged.
  if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root";
  start();
  const auto result = enrich(GetParam().make(work()));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  GetParam().check(work());
}

// The name generator gives each instance its row's name instead of an index.
INSTANTIATE_TEST_SUITE_P(Table, EnrichTargetTest, ::testing::ValuesIn(kTargets),
                         [](const auto& target) { return target.param.name; });

TEST_F(EnrichTest, RewritesInPlaceOnlyARegularFile) {
  start();
  const std::string fifo = path("log.adi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO read-write does not block on Linux, and the open writer means vok's own open of
  // the FIFO finds a peer.
  const UniqueFd writer(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));  // vok's open does not wait
  const auto result = enrich({"--in-place", fifo});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, HasSubstr("cannot rewrite " + fifo + " in place: not a regular file"));
  // vok refuses with exit 2 and creates no backup or temporary file beside the FIFO.
  EXPECT_EQ(entries(work()), std::vector<std::string>{"log.adi"});
}

TEST_F(EnrichTest, ExitsOneWhenTheOutputCannotBeMadeAndTwoWhenTheLogCannotBeRead) {
  start();
  writeFile(path("log.adi"), readFile(logFile("mixed_case.adi")));
  // The output's directory does not exist, so vok cannot create its file beside the target and
  // exits 1.
  auto result = enrich({"-o", path("missing/out.adi"), path("log.adi")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("cannot write beside " + path("missing/out.adi")));

  result = enrich({"-o", path("out.adi"), path("absent.adi")});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, HasSubstr("cannot read " + path("absent.adi")));
  // Neither failing run left an output or temporary file behind.
  EXPECT_EQ(entries(work()), std::vector<std::string>{"log.adi"});
}

TEST_F(EnrichTest, AsksEachCallOnceAndThenFromTheCache) {
  start();
  std::string log;
  // Case and a trailing space differ but name the same two stations, so only two live requests are
  // expected across six records.
  for (const char* call : {"N0CALL", "W1AW", "n0call", "N0CALL ", "w1aw", "N0CALL"}) {
    log += "<CALL:" + std::to_string(std::strlen(call)) + ">" + call + "<EOR>\n";
  }
  auto result = enrich({}, log);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Not a terminal: no progress line, only the summary.
  EXPECT_EQ(result.err,
            "vok enrich: 6 records, 6 enriched, 44 fields added, 0 cached, 2 live, 0 not found, "
            "0 failed, 0 skipped after the rate limit\n");
  EXPECT_EQ(asked("N0CALL"), 1u);
  EXPECT_EQ(asked("W1AW"), 1u);

  // The second run finds both calls cached and sends no new requests, so the counts from the first
  // run stay at one.
  result = enrich({}, log);
  EXPECT_THAT(result.err, HasSubstr("2 cached, 0 live"));
  EXPECT_EQ(asked("N0CALL"), 1u);
  EXPECT_EQ(asked("W1AW"), 1u);
}

// The in-flight window is 64 requests: Q0TEST goes out with the first, DL1ABC long after.
TEST_F(EnrichTest, StopsAskingAtTheRateLimitAndALaterRunGoesOn) {
  start();
  // A plain lookup logs the daemon in and puts N0CALL in the cache before the rate-limited run.
  ASSERT_EQ(test::runProcess({VOK_CLI_PATH, "N0CALL"}).exitCode, 0);  // logged in and cached
  // The fake's next answer is HTTP 429, the status for too many requests.
  env.fake.enqueue(test::Reply(429));
  std::string log = "<CALL:6>N0CALL<EOR>\n<CALL:4>W1AW<EOR>\n<CALL:6>Q0TEST<EOR>\n";
  // Two hundred unknown calls push DL1ABC far past the 64-request window, so it is never asked in
  // the first run.
  for (int i = 0; i < 200; ++i) log += "<CALL:6>Q9X" + std::to_string(100 + i) + "<EOR>\n";
  log += "<CALL:6>DL1ABC<EOR>\n";

  const auto first = enrich({}, log);
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_THAT(first.err, HasSubstr("rate limit was reached"));
  // The summary must report a nonzero number of calls skipped after the limit.
  EXPECT_THAT(first.err, Not(HasSubstr(" 0 skipped after the rate limit")));
  // Whole, with fields only from the answers that came: N0CALL's, and Q0TEST's in flight.
  std::string expected = log;
  // Inserting before the first <EOR> adds N0CALL's cached fields to the first record; every other
  // record must come through unchanged except Q0TEST's.
  expected.replace(expected.find("<EOR>"), 0,
                   "<NAME:11>Pat Example<GRIDSQUARE:4>EM29<COUNTRY:13>United States"
                   "<LAT:11>N039 06.000<LON:11>W094 34.800");
  // Adding 6 skips past "Q0TEST", so COUNTRY lands between the call and its <EOR>.
  expected.replace(expected.find("Q0TEST<EOR>") + 6, 0, "<COUNTRY:7>Nowhere");
  EXPECT_EQ(first.out, expected);
  EXPECT_EQ(asked("DL1ABC"), 0u);

  // The next run asks the calls still unanswered, gets W1AW and DL1ABC, and does not ask N0CALL or
  // Q0TEST again.
  const auto second = enrich({}, log);
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr("<CALL:4>W1AW<NAME:11>Hiram Maxim"));
  EXPECT_THAT(second.out, HasSubstr("<CALL:6>DL1ABC<NAME:15>J\u00fcrgen M\u00fcller"));
  EXPECT_EQ(asked("N0CALL"), 1u);
  EXPECT_EQ(asked("Q0TEST"), 1u);
}

TEST_F(EnrichTest, StopsOnAFailedLoginWithTheDaemonsMessage) {
  // The config is written before the daemon starts, so the daemon reads the wrong password when it
  // logs in.
  writeFile(env.config.path("config.json"),
            R"({"username":"demo","password":"wrong","hotkeyKeyCode":0,"hotkeyModifiers":0})");
  start();
  const std::string log = readFile(logFile("mixed_case.adi"));
  const auto result = enrich({}, log);
  EXPECT_EQ(result.exitCode, 1);
  // On a failed login the log is still written out whole and unchanged, with exit code 1.
  EXPECT_EQ(result.out, log);
  EXPECT_THAT(result.err, HasSubstr("the data service refused the login: "));
  EXPECT_THAT(result.err, HasSubstr("0 enriched"));
}

TEST_F(EnrichTest, HelpShowsItAndUsageErrorsExitTwo) {
  // Both top-level help and the subcommand's help must show the enrich usage line and exit 0.
  for (const auto& args : {std::vector<std::string>{VOK_CLI_PATH, "--help"},
                           std::vector<std::string>{VOK_CLI_PATH, "enrich", "--help"}}) {
    const auto help = test::runProcess(args);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("\nvok enrich [--refresh] [--overwrite] [--timeout S]"));
  }
  // --in-place without a file is a usage error: exit 2, nothing on standard output, and the usage
  // repeated indented on standard error.
  const auto result = enrich({"--in-place"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, HasSubstr("--in-place needs a file to read"));
  EXPECT_THAT(result.err, HasSubstr("       vok enrich [--refresh]"));
}

// No start() here, so no daemon is listening; vok exits 3 before creating its output.
TEST_F(EnrichTest, ExitsThreeAndWritesNothingWithoutADaemon) {
  writeFile(path("log.adi"), readFile(logFile("mixed_case.adi")));
  const auto result = enrich({"-o", path("out.adi"), path("log.adi")});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_THAT(result.err, HasSubstr("cannot reach the VOK daemon"));
  EXPECT_EQ(entries(work()), std::vector<std::string>{"log.adi"});
}

TEST_F(EnrichTest, InPlaceLeavesTheLogAsItWasWhenTheDaemonDies) {
  start();
  // Caches N0CALL, so the held log's long first part is answered without requests.
  ASSERT_EQ(test::runProcess({VOK_CLI_PATH, "N0CALL"}).exitCode, 0);
  const std::size_t before = env.fake.requestCount();
  const std::string log = writeLogEndingInAHeldCall();

  test::BackgroundProcess run({VOK_CLI_PATH, "enrich", "--in-place", path("log.adi")});
  // Once the held W1AW request reaches the fake, vok has already written the cached records to its
  // temporary file.
  ASSERT_TRUE(env.fake.waitForRequests(before + 1, test::kProcessWait));
  // Part of the new log is already written beside the old one.
  const auto names = entries(work());
  ASSERT_EQ(names.size(), 2u);
  // Sorted, log.adi comes first; the second name is taken as vok's temporary output and must
  // already hold bytes.
  EXPECT_GT(fs::file_size(path(names[1])), 0u);

  // Killing the daemon breaks vok's connection; it must exit 3, leave the original log intact and
  // remove its temporary file.
  daemon->signal(SIGKILL);
  EXPECT_EQ(run.waitForExit(), 3);
  EXPECT_EQ(readFile(path("log.adi")), log);
  EXPECT_EQ(entries(work()), std::vector<std::string>{"log.adi"});
}


// Every signal that ends vok by default takes the half-written output with it, and vok still
// dies of the signal, as its parent expects.
TEST_F(EnrichTest, ASignalThatEndsItRemovesTheTemporaryFile) {
  start();
  ASSERT_EQ(test::runProcess({VOK_CLI_PATH, "N0CALL"}).exitCode, 0);
  // Every run below writes the cached part and waits.
  writeLogEndingInAHeldCall();

  // SIGRTMIN + 1 adds a real-time signal, whose default action also ends the process.
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                           SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGRTMIN + 1}) {
    SCOPED_TRACE(strsignal(number));
    // A new process per signal, each writing to out.adi beside the held log.
    test::BackgroundProcess run({VOK_CLI_PATH, "enrich", "-o", path("out.adi"), path("log.adi")});
    bool writing = false;
    // Polls every 10 ms until the temporary file exists and is non-empty, giving up after
    // kProcessWait.
    for (const auto deadline = std::chrono::steady_clock::now() + test::kProcessWait;
         !writing && std::chrono::steady_clock::now() < deadline;) {
      const auto names = entries(work());
      writing = names.size() == 2 && fs::file_size(path(names[1])) > 0;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writing);
    run.signal(number);
    // waitForExit gives no exit code when the process was ended by a signal, and killedBy must
    // name the signal sent.
    EXPECT_EQ(run.waitForExit(), std::nullopt);
    EXPECT_EQ(run.killedBy(), number);
    EXPECT_EQ(entries(work()), std::vector<std::string>{"log.adi"});
  }
}

}  // namespace
}  // namespace vok
