#include "rotator/rotator_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "posix/unique_fd.h"
#include "rotator/azimuth_range.h"
#include "rotator/rotator_address.h"
#include "rotator/rotctld_process.h"
#include "rotator/stop_signal.h"
#include "support/stand_in_rotctld.h"

namespace vok {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::StandInRotator;
using test::StandInRotctld;

// Short, so that the silent rotator costs a fraction of a second.
constexpr RotatorTimeouts kQuick{std::chrono::milliseconds(500), std::chrono::milliseconds(300)};

TEST(MapHeading, NearestRepresentationWithinTheRange) {
  const struct {
    double heading, min, max, current;
    std::optional<double> expected;
  } cases[] = {
      {270, -180, 180, 0, -90},
      {90, -180, 180, 0, 90},
      {180, -180, 180, 170, 180},
      {180, -180, 180, -170, -180},  // both ends are the same direction: the nearer one
      {0, 0, 360, 350, 360},
      {10, 0, 450, 400, 370},  // overlap: no full turn back when 370 is at hand
      {10, 0, 450, 100, 10},
      {100, 0, 450, 300, 100},  // 460 is past the end
      {350, -180, 540, 0, -10},
      {350, -180, 540, 500, 350},
      {170, -180, 540, 400, 530},
      {270, 0, 180, 0, std::nullopt},  // a half-range rotator cannot point there: no wrap
      {90, 10, 5, 0, std::nullopt},    // an upside-down range
      {90, 0, 1e300, 0, std::nullopt},  // no rotator turns that far: refused, not counted
      // Numbers where adding a turn changes nothing: refused, never looped over.
      {90, 1e20, 1e20, 0, std::nullopt},
      {90, -1e20, -1e20, 0, std::nullopt},
      {90, -1e300, 1e300, 0, std::nullopt},
      {90, 100, 100, 0, std::nullopt},  // one point is no range
      {90, -1081, -400, 0, std::nullopt},
      {90, NAN, 360, 0, std::nullopt},
      {90, 0, INFINITY, 0, std::nullopt},
      {90, 0, 360, NAN, std::nullopt},
      {90, 0, 360, 1e300, 90},  // a far current position still picks from the range
      {300, 1000, 1080, 0, 1020},
  };
  for (const auto& c : cases) {
    const auto mapped = mapHeading(c.heading, {c.min, c.max}, c.current);
    ASSERT_EQ(mapped.has_value(), c.expected.has_value()) << c.heading << " in " << c.min << ".." << c.max;
    if (mapped) {
      EXPECT_NEAR(*mapped, *c.expected, 1e-9) << c.heading << " from " << c.current;
    }
  }
}

TEST(RotatorAddress, HostAndPort) {
  const auto v4 = parseRotatorAddress("127.0.0.1:4533");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host, "127.0.0.1");
  EXPECT_EQ(v4->port, 4533);
  const auto v6 = parseRotatorAddress("[::1]:4533");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  for (const char* bad : {"", "4533", "host", "host:", ":4533", "host:0", "host:65536",
                          "host:45x", "::1:4533", "host:-1"}) {
    EXPECT_FALSE(parseRotatorAddress(bad)) << bad;
  }
}

// Each kind of rotator gets the azimuth that stands for the heading, at the elevation it had.
TEST(RotatorClient, CommandsTheAzimuthOfTheRotatorsRange) {
  const struct {
    double min, max, azimuth, heading;
    const char* command;
  } cases[] = {
      {-180, 180, 0, 270, "P -90.00 12.50"},
      {0, 360, 0, 270, "P 270.00 12.50"},
      {0, 450, 400, 10, "P 370.00 12.50"},
      {-180, 540, 0, 299.6, "P -60.40 12.50"},
      {-180, 540, 450, 299.6, "P 299.60 12.50"},
  };
  for (const auto& c : cases) {
    StandInRotator rotator{c.min, c.max, c.azimuth, 12.5};
    StandInRotctld server([&](const std::string& command) { return rotator.answer(command); });
    RotatorClient client(server.address(), 2, kQuick);
    const TurnOutcome outcome = client.turn(c.heading);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_THAT(server.commands(), ElementsAre("\\dump_state", "p", c.command)) << c.min << ".." << c.max;
  }
}

TEST(RotatorClient, ReadsTheRangeOncePerConnectionAndReopensADroppedOne) {
  StandInRotator rotator{0, 450, 0, 0};
  int turns = 0;
  // Ends the connection after the first move, as a restarted rotctld would.
  StandInRotctld server([&](const std::string& command) {
    auto answer = rotator.answer(command);
    if (command.starts_with("P ") && ++turns == 1) answer.close = true;
    return answer;
  });
  RotatorClient client(server.address(), 2, kQuick);
  ASSERT_TRUE(client.turn(90).ok);
  const TurnOutcome second = client.turn(180);
  EXPECT_TRUE(second.ok) << second.error;
  EXPECT_DOUBLE_EQ(second.azimuth, 180);
  const TurnOutcome third = client.turn(200);
  EXPECT_TRUE(third.ok) << third.error;
  EXPECT_EQ(server.connections(), 2);
  EXPECT_THAT(server.commands(), ElementsAre("\\dump_state", "p", "P 90.00 0.00",       //
                                             "\\dump_state", "p", "P 180.00 0.00",  //
                                             "p", "P 200.00 0.00"));
}

TEST(RotatorClient, AMoveUnderTheThresholdIsSkippedAndCountsAsDone) {
  StandInRotator rotator{-180, 180, 100, 0};
  StandInRotctld server([&](const std::string& command) { return rotator.answer(command); });
  const TurnOutcome near = RotatorClient(server.address(), 2, kQuick).turn(101.5);
  EXPECT_TRUE(near.ok);
  EXPECT_TRUE(near.skipped);
  EXPECT_TRUE(RotatorClient(server.address(), 0, kQuick).turn(101.5).ok);
  EXPECT_THAT(server.commands(), ElementsAre("\\dump_state", "p", "\\dump_state", "p", "P 101.50 0.00"));
}

// Bad answers end in a clear error, within the command's time.
TEST(RotatorClient, BadAnswersAreErrors) {
  using Answer = StandInRotctld::Answer;
  const struct {
    const char* command;  // the one answered badly; the others as a good rotator would
    Answer answer;
    double heading;
    const char* error;
  } cases[] = {
      {"P 90.00 0.00", {"RPRT -1\n"}, 90, "the rotator refused azimuth 90.0\u00B0 (RPRT -1)"},
      {"p", {"RPRT -8\n"}, 90, "the rotator refused to report its position (RPRT -8)"},
      {"p", {"north-ish\n\x1b[2J\n"}, 90, "unreadable answer from the rotator: \"north-ish\""},
      {"\\dump_state", {"1\n1\nhello\ndone\n"}, 90, "the rotator reported no usable azimuth range"},
      {"\\dump_state", {"RPRT -11\n"}, 90, "the rotator refused to report its range (RPRT -11)"},
      {"p", {"", false}, 90, "the rotator did not answer in time"},
      {"p", {"", true}, 90, "the rotator closed the connection"},
      // Protocol 0 (older hamlib): the limits one a line. A half-range rotator cannot reach 270.
      {"\\dump_state", {"0\n1\n0.0\n180.0\n0.0\n90.0\n"}, 270,
       "heading 270.0\u00B0 is outside the rotator's range 0.0\u00B0 to 180.0\u00B0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    StandInRotator rotator{-180, 180, 0, 0};
    StandInRotctld server([&](const std::string& command) {
      return command == c.command ? c.answer : rotator.answer(command);
    });
    const TurnOutcome outcome = RotatorClient(server.address(), 2, kQuick).turn(c.heading);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, c.error);
  }
}

// A hostile or broken rotctld: every reply with numbers nothing can mean ends the turn with a
// clear error in the command's time. No "P" goes out, and the error is plain visible text.
TEST(RotatorClient, ImpossibleNumbersAreRefusedAndNothingMoves) {
  const auto range = [](const std::string& min, const std::string& max) {
    return StandInRotctld::Answer{"1\n1\nmin_az=" + min + "\nmax_az=" + max + "\ndone\n"};
  };
  const auto position = [](const std::string& az, const std::string& el) {
    return StandInRotctld::Answer{az + "\n" + el + "\n"};
  };
  const struct {
    const char* command;
    StandInRotctld::Answer answer;
    const char* error;
  } cases[] = {
      {"\\dump_state", range("1e20", "1e20"),
       "the rotator reported an unusable azimuth range, 1e+20\u00B0 to 1e+20\u00B0"},
      {"\\dump_state", range("-1e20", "-1e20"),
       "the rotator reported an unusable azimuth range, -1e+20\u00B0 to -1e+20\u00B0"},
      {"\\dump_state", range("-1e300", "1e300"),
       "the rotator reported an unusable azimuth range, -1e+300\u00B0 to 1e+300\u00B0"},
      {"\\dump_state", range("90", "90"),
       "the rotator reported an unusable azimuth range, 90.0\u00B0 to 90.0\u00B0"},
      {"\\dump_state", range("-1800", "-1200"),
       "the rotator reported an unusable azimuth range, -1800.0\u00B0 to -1200.0\u00B0"},
      {"\\dump_state", range("nan", "360"), "the rotator reported no usable azimuth range"},
      {"\\dump_state", range("0", "inf"), "the rotator reported no usable azimuth range"},
      {"\\dump_state", {"0\n1\n1e20\n1e20\n0\n90\n"},
       "the rotator reported an unusable azimuth range, 1e+20\u00B0 to 1e+20\u00B0"},
      {"p", position("10", "1e300"), "the rotator reported an impossible elevation, 1e+300\u00B0"},
      {"p", position("10", "-91"), "the rotator reported an impossible elevation, -91.0\u00B0"},
      {"p", position("1e300", "0"), "the rotator reported an impossible azimuth, 1e+300\u00B0"},
      {"p", position("-1e20", "0"), "the rotator reported an impossible azimuth, -1e+20\u00B0"},
      {"p", position("nan", "0"), "unreadable answer from the rotator: \"nan\""},
      {"p", position("10", "-inf"), "unreadable answer from the rotator: \"-inf\""},
      {"p", {"10\n\x1b]0;owned\x07\nRPRT 0\n"},
       "unreadable answer from the rotator: \"\\x1b]0;owned\\x07\""},
      {"\\dump_state", {std::string(5000, 'x')}, "the rotator sent an overlong line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    StandInRotator rotator{-180, 180, 0, 0};
    StandInRotctld server([&](const std::string& command) {
      return command == c.command ? c.answer : rotator.answer(command);
    });
    auto outcome = std::async(std::launch::async, [&] {
      return RotatorClient(server.address(), 2, kQuick).turn(90);
    });
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const TurnOutcome result = outcome.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(std::count_if(result.error.begin(), result.error.end(),
                            [](unsigned char b) { return b < 0x20 || b == 0x7f; }),
              0);
    for (const auto& command : server.commands()) EXPECT_FALSE(command.starts_with("P")) << command;
  }
}

// The bounds still let every real rotator through: overlap ranges, a position in the overlap,
// an elevation over the zenith of one that flips over.
TEST(RotatorClient, RealRotatorsPassTheBounds) {
  const struct {
    double min, max, azimuth, elevation, heading;
    const char* command;
  } cases[] = {
      {-180, 540, 520, 0, 170, "P 530.00 0.00"},
      {0, 450, 449.5, 135, 80, "P 440.00 135.00"},
      {-180, 180, 0, -5, 90, "P 90.00 -5.00"},
  };
  for (const auto& c : cases) {
    StandInRotator rotator{c.min, c.max, c.azimuth, c.elevation};
    StandInRotctld server([&](const std::string& command) { return rotator.answer(command); });
    const TurnOutcome outcome = RotatorClient(server.address(), 2, kQuick).turn(c.heading);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_THAT(server.commands(), ElementsAre("\\dump_state", "p", c.command));
  }
}

// A stop does not wait out the rotator's silence, nor a connect that gets no answer.
TEST(RotatorClient, AStopCutsATurnShort) {
  StandInRotator rotator{-180, 180, 0, 0};
  std::promise<void> asked;
  StandInRotctld server([&](const std::string& command) {
    if (command != "p") return rotator.answer(command);
    asked.set_value();
    return StandInRotctld::Answer{};
  });
  StopSignal stop;
  RotatorClient client(server.address(), 2, {std::chrono::seconds(30), std::chrono::seconds(30)}, &stop);
  auto outcome = std::async(std::launch::async, [&] { return client.turn(90); });
  ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  stop.fire();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(outcome.get().error, "VOK is stopping");
  // Fired already: the next turn does not start talking.
  EXPECT_EQ(client.turn(90).error, "VOK is stopping");
}

TEST(RotatorClient, NoRotatorThereIsAnError) {
  int port = 0;
  {
    // A port that was just free: nothing listens on it now.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
  }
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const TurnOutcome refused = RotatorClient(address, 2, kQuick).turn(90);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "cannot connect to " + address + ": Connection refused");

  const TurnOutcome unusable = RotatorClient("rotator", 2, kQuick).turn(90);
  EXPECT_EQ(unusable.error, "\"rotator\" is not host:port");
}

// hamlib's own dummy rotator: the text we speak is the text it understands.
TEST(RotatorClient, TurnsHamlibsDummyRotator) {
  if (!test::RotctldProcess::installed()) GTEST_SKIP() << "rotctld is not installed";
  test::RotctldProcess rotctld;
  ASSERT_FALSE(rotctld.address().empty());
  RotatorClient client(rotctld.address(), 2);
  const TurnOutcome outcome = client.turn(270);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_DOUBLE_EQ(outcome.azimuth, -90);  // its range is -180..450 and it starts at 0
  EXPECT_TRUE(rotctld.waitForAzimuth([](double az) { return az < -1; }));
}

}  // namespace
}  // namespace vok
