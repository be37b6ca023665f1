#include "host/wsjtx_companion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "host/host.h"
#include "posix/unique_fd.h"
#include "settings/config_dir.h"
#include "socket/lookup_fixture.h"
#include "support/log_capture.h"
#include "support/stand_in_rotctld.h"
#include "support/wsjtx_datagrams.h"
#include "wsjtx/message.h"

namespace vok {
namespace {

using namespace std::chrono_literals;
using Clock = DxCallTracker::Clock;

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The fixture's records: N0CALL (with a grid and a country) and Q0TEST; anything else is
// not found.
class WsjtxCompanionTest : public testing::Test {
 protected:
  WsjtxCallbacks recording() {
    WsjtxCallbacks callbacks;
    callbacks.post = main.post();
    callbacks.onDxCall = [this](const std::string& client, const std::string& call) {
      dxCalls.push_back(client + " " + call);
    };
    callbacks.onLookup = [this](const std::string& client, const LookupResponse& response) {
      const std::string how = !response.ok ? std::string(rawValue(*response.error))
                              : response.cached.value_or(false) ? "cached" : "live";
      results.push_back(client + " " + response.call + " " + how);
    };
    return callbacks;
  }

  void feed(const std::string& datagram, Clock::time_point at = Clock::now()) {
    const auto decoded = wsjtx::decode(datagram);
    ASSERT_TRUE(decoded.message);
    companion.receive(*decoded.message, at);
  }
  std::size_t lookups() const { return fixture.fake.requestCount(); }

  test::LookupFixture fixture;
  test::MainThread main;
  std::vector<std::string> dxCalls;  // client and call
  std::vector<std::string> results;  // client, call and how it was answered
  const std::string logPath = fixture.config.root() + "/wsjtx.adi";
  AdiLogFile logFile{logPath};
  AutoLookupQuota quota;
  WsjtxCompanion companion{*fixture.service, logFile, quota, recording()};
};

TEST_F(WsjtxCompanionTest, NewDxCallsAreLookedUpOnceAndAgainFromTheCacheOnly) {
  const auto t0 = Clock::now();
  feed(test::wsjtxStatus(std::nullopt), t0);
  feed(test::wsjtxStatus("N0CALL"), t0);
  feed(test::wsjtxStatus("N0CALL"), t0);  // a burst of the same
  feed(test::wsjtxStatus("N0CALL", "WSJT-X", 3), t0);
  ASSERT_TRUE(main.runUntil(2, 5s));
  EXPECT_EQ(lookups(), 2u);  // login and the one query
  EXPECT_EQ(dxCalls, std::vector<std::string>{"WSJT-X N0CALL"});
  EXPECT_EQ(results, std::vector<std::string>{"WSJT-X N0CALL live"});

  feed(test::jtdxStatus("N0CALL"), t0 + 1min);     // another program picks it too
  feed(test::jtdxStatus("ZZ9ZZZ"), t0 + 2min);     // no record
  feed(test::wsjtxStatus("ZZ9ZZZ"), t0 + 3min);    // asked again within ten minutes
  feed(test::wsjtxStatus("ZZ9ZZZ"), t0 + 14min);   // a repeat: nothing
  feed(test::wsjtxStatus("N0CALL"), t0 + 14min);   // past ten minutes: a normal lookup
  ASSERT_TRUE(main.runUntil(10, 5s));
  EXPECT_EQ(lookups(), 3u) << "only ZZ9ZZZ's first lookup reached the service";
  EXPECT_EQ(dxCalls, (std::vector<std::string>{"WSJT-X N0CALL", "JTDX N0CALL", "JTDX ZZ9ZZZ",
                                               "WSJT-X ZZ9ZZZ", "WSJT-X N0CALL"}));
  EXPECT_EQ(results, (std::vector<std::string>{"WSJT-X N0CALL live", "JTDX N0CALL cached",
                                               "JTDX ZZ9ZZZ not_found", "WSJT-X ZZ9ZZZ not_found",
                                               "WSJT-X N0CALL cached"}));
}

// Picks that come faster than the service answers wait a few at most: the newest replaces
// the last waiting one.
TEST_F(WsjtxCompanionTest, PicksWaitingForTheServiceAreFewAndTheNewestIsAmongThem) {
  feed(test::wsjtxStatus("N0CALL"));
  ASSERT_TRUE(main.runUntil(2, 5s));  // a session from here on
  test::Reply slow(200, test::recordAnswer({{"call", "Q0TEST"}}, fixture.fake.requests().back().param("s")));
  slow.delay = 300ms;
  fixture.fake.enqueue(slow);
  feed(test::wsjtxStatus("Q0TEST"));
  ASSERT_TRUE(fixture.fake.waitForRequests(3, 5s));
  for (const char* call : {"ZZ1A", "ZZ2B", "ZZ3C", "ZZ4D", "ZZ5E", "ZZ6F"}) {
    feed(test::wsjtxStatus(call));
  }
  ASSERT_TRUE(main.runUntil(4 + 6 + 4, 5s));
  EXPECT_EQ(results, (std::vector<std::string>{"WSJT-X N0CALL live", "WSJT-X Q0TEST live",
                                               "WSJT-X ZZ1A not_found", "WSJT-X ZZ2B not_found",
                                               "WSJT-X ZZ3C not_found", "WSJT-X ZZ6F not_found"}));
  EXPECT_EQ(lookups(), 7u);
}

TEST_F(WsjtxCompanionTest, ACallWhoseLookupFailedIsAskedAgainWhenPickedAgain) {
  const auto t0 = Clock::now();
  fixture.fake.enqueue(test::Reply(500));  // the login fails on the way
  feed(test::wsjtxStatus("N0CALL"), t0);
  ASSERT_TRUE(main.runUntil(2, 5s));
  feed(test::jtdxStatus("N0CALL"), t0 + 1min);
  ASSERT_TRUE(main.runUntil(4, 5s));
  EXPECT_EQ(results, (std::vector<std::string>{"WSJT-X N0CALL network_error", "JTDX N0CALL live"}));
}

const char* const kLogged =
    "<call:6>N0CALL <gridsquare:4>EM29 <mode:3>FT8 <rst_sent:3>-10 <rst_rcvd:3>-12 "
    "<qso_date:8>20261217 <time_on:6>174248 <qso_date_off:8>20261217 <time_off:6>174248 "
    "<band:3>20m <freq:9>14.075500 <station_callsign:5>K1ABC <my_gridsquare:4>FN42";

TEST_F(WsjtxCompanionTest, LoggedQsosAreAppendedEnrichedAfterAHeader) {
  {
    WsjtxCompanion logging(*fixture.service, logFile, quota, {});
    for (const std::string& datagram :
         {test::loggedAdif(kLogged),
          test::loggedAdif("<CALL:6>ZZ9ZZZ <MODE:3>FT8 <NAME:0>", "JTDX"),  // no record: as logged
          test::loggedAdif("<call:8>N0CALL/P <mode:3>FT4")}) {            // portable: no place
      logging.receive(*wsjtx::decode(datagram).message, Clock::now());
    }
  }  // gone once its writes are done
  const std::string expected =
      adiLogHeader() + kLogged + " <NAME:11>Pat Example<COUNTRY:13>United States<EOR>\n" +
      "<CALL:6>ZZ9ZZZ <MODE:3>FT8 <NAME:0> <EOR>\n" +
      "<call:8>N0CALL/P <mode:3>FT4 <NAME:11>Pat Example<EOR>\n";
  EXPECT_EQ(readFile(logPath), expected);
}

// The programs log one QSO per message: a datagram holding thousands writes and asks for
// its first, and one far longer than a QSO writes nothing.
TEST_F(WsjtxCompanionTest, OneLoggedMessageWritesItsFirstQsoOnly) {
  test::LogCapture log;
  {
    WsjtxCompanion logging(*fixture.service, logFile, quota, {});
    for (const std::string& adif :
         {std::string("<CALL:6>N0CALL <EOR><CALL:6>Q0TEST <EOR><CALL:6>ZZ9ZZZ"),
          "<CALL:6>ZZ8ZZZ <COMMENT:20000>" + std::string(20000, 'x') + " <EOR><CALL:6>ZZ7ZZZ",
          std::string("<CALL:99>ZZ6ZZZ")}) {  // malformed: kept as it came
      logging.receive(*wsjtx::decode(test::loggedAdif(adif)).message, Clock::now());
    }
  }
  EXPECT_EQ(readFile(logPath), adiLogHeader() +
                                   "<CALL:6>N0CALL <NAME:11>Pat Example<GRIDSQUARE:4>EM29<COUNTRY:13>United States<EOR>\n" +
                                   "<CALL:99>ZZ6ZZZ <EOR>\n");
  EXPECT_EQ(lookups(), 2u);  // login and the one query
  EXPECT_NE(log.text().find("wsjtx: a logged QSO longer than 16 KiB was dropped\n"), std::string::npos)
      << log.text();
}

// A companion replaced on a settings save: what waits is written as it came, unasked.
TEST_F(WsjtxCompanionTest, SkippingLookupsWritesWhatWaitsAsItCame) {
  {
    WsjtxCompanion logging(*fixture.service, logFile, quota, {});
    feed(test::wsjtxStatus("N0CALL"));  // a session, so the next request is the held query
    ASSERT_TRUE(main.runUntil(2, 5s));
    test::Reply slow(200, test::recordAnswer({{"call", "Q0TEST"}, {"name", "Sample"}},
                                             fixture.fake.requests().back().param("s")));
    slow.delay = 300ms;
    fixture.fake.enqueue(slow);
    logging.receive(*wsjtx::decode(test::loggedAdif("<CALL:6>Q0TEST<MODE:3>FT8")).message, Clock::now());
    ASSERT_TRUE(fixture.fake.waitForRequests(3, 5s));
    logging.receive(*wsjtx::decode(test::loggedAdif("<CALL:6>ZZ9ZZZ<MODE:3>FT8")).message, Clock::now());
    logging.skipLookups();
  }
  EXPECT_EQ(readFile(logPath), adiLogHeader() + "<CALL:6>Q0TEST<MODE:3>FT8 <NAME:6>Sample<EOR>\n" +
                                   "<CALL:6>ZZ9ZZZ<MODE:3>FT8 <EOR>\n");
  EXPECT_EQ(lookups(), 3u) << "ZZ9ZZZ was not asked";
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A folder that is away (a disk unmounted, full or read-only is the same to VOK): what
// could not be written waits, and goes out in order once a write succeeds; the same
// failure is told once a minute.
TEST_F(WsjtxCompanionTest, RecordsThatCannotBeWrittenAreKeptUntilAWriteSucceeds) {
  test::LogCapture log;
  const std::string dir = fixture.config.root() + "/later";
  AdiLogFile later(dir + "/wsjtx.adi");
  const auto t0 = Clock::now();
  EXPECT_FALSE(later.append("<call:4>W1AW <EOR>", t0));
  EXPECT_FALSE(later.append("<call:5>K1ABC <EOR>", t0 + 1s));
  EXPECT_FALSE(later.append("<call:5>K2ABC <EOR>", t0 + 61s));
  EXPECT_EQ(later.kept(), 3u);
  const std::string failed = "wsjtx: open(" + dir + "/wsjtx.adi): No such file or directory; ";
  EXPECT_EQ(log.text(), failed + "1 logged QSO(s) kept until a write succeeds\n" + failed +
                            "3 logged QSO(s) kept until a write succeeds (1 more since the last)\n");
  std::filesystem::create_directory(dir);
  EXPECT_TRUE(later.append("<call:6>N0CALL <EOR>", t0 + 62s));
  EXPECT_EQ(later.kept(), 0u);
  EXPECT_EQ(readFile(dir + "/wsjtx.adi"), adiLogHeader() + "<call:4>W1AW <EOR>\n<call:5>K1ABC <EOR>\n"
                                                           "<call:5>K2ABC <EOR>\n<call:6>N0CALL <EOR>\n");
}

// 1,100 QSOs of 4 KiB while the folder is away: 4 MiB are kept, the newest, and
// stderr has a handful of lines, not one per QSO.
TEST_F(WsjtxCompanionTest, WhatIsKeptIsBoundedInBytesAndToldInAFewLines) {
  test::LogCapture log;
  const std::string dir = fixture.config.root() + "/later";
  AdiLogFile later(dir + "/wsjtx.adi");
  const auto t0 = Clock::now();
  const auto record = [](int i) {
    const std::string n = std::to_string(i);
    return "<call:" + std::to_string(n.size()) + ">" + n + " <comment:4000>" + std::string(4000, 'x') + " <EOR>";
  };
  constexpr int kRecords = 1100;
  for (int i = 0; i < kRecords; ++i) later.append(record(i), t0 + i * 100ms);
  EXPECT_LE(later.keptBytes(), AdiLogFile::kMaxKeptBytes);
  EXPECT_GT(later.keptBytes(), AdiLogFile::kMaxKeptBytes - record(0).size());
  const std::size_t kept = later.kept();
  // The failure at 0 s and 60 s, the first drop at 104 s.
  EXPECT_EQ(countOf(log.text(), "\n"), 3u) << log.text();
  EXPECT_NE(log.text().find("logged QSO(s) dropped, the oldest first: more than 4 MiB could not be written"),
            std::string::npos) << log.text();

  std::filesystem::create_directory(dir);
  EXPECT_TRUE(later.append(record(kRecords), t0 + 111s));
  std::string expected = adiLogHeader();
  for (int i = kRecords - static_cast<int>(kept); i <= kRecords; ++i) expected += record(i) + "\n";
  EXPECT_EQ(readFile(dir + "/wsjtx.adi"), expected);
}

// A path that is no regular file is refused at once, with a line naming it: a FIFO would
// block the writer (and with it every lookup and the stop), a device swallow the QSOs.
TEST_F(WsjtxCompanionTest, APathThatIsNoRegularFileIsRefusedWithoutWaiting) {
  const std::string fifo = fixture.config.root() + "/fifo.adi";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool reader;  // a FIFO someone has open for reading
    std::string kind;
  };
  for (const Case& c : {Case{fifo, false, "a FIFO"}, Case{fifo, true, "a FIFO"},
                        Case{"/dev/full", false, "a character device"},
                        Case{fixture.config.root(), false, "a folder"}}) {
    test::LogCapture log;
    UniqueFd reader(c.reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    AdiLogFile file(c.path);
    auto appended = std::async(std::launch::async, [&] { return file.append("<call:4>W1AW <EOR>", Clock::now()); });
    if (appended.wait_for(10s) != std::future_status::ready) {
      UniqueFd unblock(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      FAIL() << c.path << " blocked the writer";
    }
    EXPECT_FALSE(appended.get()) << c.path;
    EXPECT_EQ(file.kept(), 1u) << c.path;
    EXPECT_EQ(log.text(), "wsjtx: wsjtxLogFile " + c.path + " is " + c.kind +
                              ", not a regular file; 1 logged QSO(s) kept until a write succeeds\n");
    char byte;
    if (c.reader) {
      EXPECT_NE(::read(reader.get(), &byte, 1), 1) << "nothing was written into the FIFO";
    }
  }
}

// A flood of logged messages writes 60 a minute; a datagram of 64 KiB adds one QSO at most.
TEST_F(WsjtxCompanionTest, LoggedMessagesAreWrittenSixtyAMinuteAtMost) {
  test::LogCapture log;
  const auto t0 = Clock::now();
  {
    WsjtxCompanion logging(*fixture.service, logFile, quota, {});
    const std::string record = "<MODE:3>FT8 <COMMENT:8000>" + std::string(8000, 'x') + " <EOR>";
    std::string flood;
    while (flood.size() < 60000) flood += record;
    for (int i = 0; i < 100; ++i) {
      logging.receive(*wsjtx::decode(test::loggedAdif(flood)).message, t0 + i * 100ms);
    }
    logging.receive(*wsjtx::decode(test::loggedAdif(record)).message, t0 + 61s);
  }
  const std::string text = readFile(logPath);
  EXPECT_EQ(countOf(text, "<EOR>"), 61u);
  EXPECT_LT(text.size(), 61u * 8100 + 200);
  EXPECT_EQ(countOf(log.text(), "more than 60 logged QSOs a minute"), 1u) << log.text();
  EXPECT_EQ(lookups(), 0u);
}

// Picks (and logged QSOs) spend at most the quota's live lookups; past it they are answered
// from the cache, and a miss there says that live lookups are paused.
TEST_F(WsjtxCompanionTest, AutomaticLookupsStopAtTheQuotaAndAreAnsweredFromTheCache) {
  test::LogCapture log;
  quota.setLimits(2, 3);
  const auto t0 = Clock::now();
  feed(test::wsjtxStatus("Q0TEST"), t0);
  feed(test::wsjtxStatus("ZZ1A"), t0);
  feed(test::wsjtxStatus("ZZ2B"), t0);        // the minute's third
  feed(test::wsjtxStatus("Q0TEST"), t0 + 10s);  // in the cache
  ASSERT_TRUE(main.runUntil(8, 5s));
  EXPECT_TRUE(quota.paused());
  feed(test::wsjtxStatus("ZZ3C"), t0 + 61s);  // a new minute, the day's third
  ASSERT_TRUE(main.runUntil(10, 5s));
  EXPECT_FALSE(quota.paused());
  // The day's fourth and fifth; lookups and writes run in order, so the QSO is written by
  // the time the pick is answered.
  companion.receive(*wsjtx::decode(test::loggedAdif("<CALL:6>N0CALL <MODE:3>FT8")).message, t0 + 122s);
  feed(test::wsjtxStatus("ZZ4D"), t0 + 122s);
  ASSERT_TRUE(main.runUntil(12, 5s));
  EXPECT_EQ(readFile(logPath), adiLogHeader() + "<CALL:6>N0CALL <MODE:3>FT8 <EOR>\n");
  EXPECT_EQ(results, (std::vector<std::string>{"WSJT-X Q0TEST live", "WSJT-X ZZ1A not_found",
                                               "WSJT-X ZZ2B rate_limited", "WSJT-X Q0TEST cached",
                                               "WSJT-X ZZ3C not_found", "WSJT-X ZZ4D rate_limited"}));
  EXPECT_EQ(lookups(), 4u) << "login, Q0TEST, ZZ1A, ZZ3C";
  EXPECT_EQ(countOf(log.text(), "wsjtx: live lookups for WSJT-X/JTDX picks paused at 2 a minute"), 1u) << log.text();
  EXPECT_EQ(countOf(log.text(), "wsjtx: live lookups for WSJT-X/JTDX picks paused at 3 a day"), 1u) << log.text();
  companion.skipLookups();
}

// Through the host as the programs run it: settings file, UDP, main-thread callbacks.
TEST_F(WsjtxCompanionTest, TheHostListensWhereTheSettingsSayAndFollowsTheirChanges) {
  const std::uint16_t port = test::freeUdpPort();
  std::ofstream(configPath("config.json"))
      << R"({"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0,)"
      << R"("wsjtxListen":"127.0.0.1:)" << port << R"(","wsjtxLogFile":")" << logPath << R"("})";

  test::MainThread hostMain;
  Host host(hostMain.post(), [](std::string_view, std::string_view) {});
  std::vector<std::string> calls;
  host.setOnDxCall([&](const std::string& call) { calls.push_back(call); });
  host.setOnWsjtxLookup([&](const std::string& client, const LookupResponse& response) {
    calls.push_back(client + " " + response.call + (response.ok ? " found" : " failed"));
  });
  ASSERT_TRUE(host.start());
  ASSERT_EQ(host.wsjtxPort(), port);

  ASSERT_TRUE(test::sendTo("127.0.0.1", port, test::wsjtxStatus("Q0TEST")));
  ASSERT_TRUE(hostMain.runUntil(2, 5s));
  EXPECT_EQ(calls, (std::vector<std::string>{"Q0TEST", "WSJT-X Q0TEST found"}));

  VOKSettings off = loadSettings();
  off.wsjtxListen.clear();
  host.apply(off);
  EXPECT_EQ(host.wsjtxPort(), 0);
  host.apply(loadSettings());
  EXPECT_EQ(host.wsjtxPort(), port);
  host.stop();
}

// With rotatorFollowWsjtx, the station the operator picks turns the antenna on the short path,
// once the pick has held (2 s: the timing itself is the follow gate's test).
TEST_F(WsjtxCompanionTest, TheAntennaFollowsThePickedStationWhenAsked) {
  fixture.fake.addRecord("W1AW", {{"call", "W1AW"}, {"lat", "41.714"}, {"lon", "-72.727"}});
  test::StandInRotator rotator;
  std::mutex movesLock;
  std::vector<double> moves;
  std::promise<void> followed;
  test::StandInRotctld rotctld([&](const std::string& command) {
    if (command.starts_with("P ")) {
      std::lock_guard guard(movesLock);
      moves.push_back(std::stod(command.substr(2)));
      if (moves.size() == 2) followed.set_value();
    }
    return rotator.answer(command);
  });
  const std::uint16_t port = test::freeUdpPort();
  std::ofstream(configPath("config.json"))
      << R"({"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0,)"
      << R"("qthLat":51.5,"qthLon":-0.12,"rotatorFollowWsjtx":true,"rotator":")"
      << rotctld.address() << R"(","wsjtxListen":"127.0.0.1:)" << port << R"("})";

  test::MainThread hostMain;
  Host host(hostMain.post(), [](std::string_view, std::string_view) {});
  std::optional<LookupResponse> picked;
  host.setOnWsjtxLookup([&](const std::string&, const LookupResponse& response) { picked = response; });
  ASSERT_TRUE(host.start());
  ASSERT_TRUE(test::sendTo("127.0.0.1", port, test::wsjtxStatus("W1AW")));
  ASSERT_TRUE(hostMain.runUntil(1, 5s));
  ASSERT_TRUE(picked && picked->bearing);

  // A turn asked for goes first; the pick's follows once it has held.
  const TurnResult longPath = host.turnFor(*picked, TurnPath::longPath);
  EXPECT_TRUE(longPath.ok) << longPath.error;
  ASSERT_EQ(followed.get_future().wait_for(10s), std::future_status::ready);
  std::lock_guard guard(movesLock);
  EXPECT_NEAR(moves[0], picked->bearing->longpath, 0.05);
  EXPECT_NEAR(moves[1], picked->bearing->heading - 360, 0.05);  // a -180..180 rotator
  host.stop();
}

}  // namespace
}  // namespace vok
