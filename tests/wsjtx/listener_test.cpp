/*
 * Tests the UDP listener for this datagram format and the parser of its listen-address text. The
 * parser is checked on its own; each listener test then starts a real Listener on loopback or a
 * multicast group, sends datagrams through the support helpers and reads what reached the sink.
 * The sink is a Received recorder, which a test waits on because messages come in on another
 * thread. The log is captured to check that bad input and failed starts each give one line.
 */
#include "wsjtx/listener.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix/unique_fd.h"
#include "support/log_capture.h"
#include "support/wsjtx_datagrams.h"

namespace vok::wsjtx {
namespace {

using namespace std::chrono_literals;

// The DX calls (or "<type>") of the messages received, in order.
class Received {
 public:
  Listener::OnMessage sink() {
    // The lambda captures this, so each Received is declared before the Listener that calls it and
    // is therefore destroyed after it.
    return [this](const Message& message) {
      std::lock_guard lock(mutex_);
      // Status messages (type 1) are recorded as "id:dxCall", so one entry shows both the sender
      // and the call; every other type becomes "<n>", for example "<6>" for a close.
      seen_.push_back(message.type == 1 ? std::string(message.id) + ":" + std::string(message.status.dxCall)
                                        : "<" + std::to_string(message.type) + ">");
      changed_.notify_all();
    };
  }
  std::vector<std::string> waitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The wait ends after five seconds even if fewer than n entries have come; the copy returned
    // then holds too few entries, so a missing message fails the comparison instead of hanging the
    // test.
    changed_.wait_for(lock, 5s, [&] { return seen_.size() >= n; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

ListenAddress address(const char* text, std::uint16_t port) {
  std::string error;
  // ":1" is added because the parser rejects a missing port or port 0; the real port, which may be
  // 0, is then set directly. Callers pass only host texts that parse.
  auto parsed = parseListenAddress(std::string(text) + ":1", error);
  // Port 0 lets the kernel pick a free port, which listener.port() then reports.
  parsed->port = port;
  return *parsed;
}

TEST(ListenAddress, Texts) {
  const struct {
    const char* text;
    bool parsed;
    bool multicast;
    std::uint16_t port;
  } cases[] = {
      {"127.0.0.1:2237", true, false, 2237},       {" 239.255.0.1:2237 ", true, true, 2237},
      {"224.0.0.1:2238", true, true, 2238},        {"0.0.0.0:65535", true, false, 65535},
      {"127.0.0.1", false, false, 0},              {"127.0.0.1:", false, false, 0},
      {"127.0.0.1:0", false, false, 0},            {"127.0.0.1:65536", false, false, 0},
      {"127.0.0.1:22x", false, false, 0},          {"localhost:2237", false, false, 0},
      {"[::1]:2237", false, false, 0},             {":2237", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto parsed = parseListenAddress(c.text, error);
    ASSERT_EQ(parsed.has_value(), c.parsed);
    EXPECT_EQ(error.empty(), c.parsed);
    if (!parsed) continue;
    EXPECT_EQ(parsed->multicast, c.multicast);
    EXPECT_EQ(parsed->port, c.port);
  }
  std::string error;
  // A blank text gives no address and no error, so a caller can tell "not configured" apart from a
  // bad text.
  EXPECT_FALSE(parseListenAddress("  ", error));
  EXPECT_TRUE(error.empty()) << "blank is off, not wrong";
}

TEST(Listener, UnicastHandsOnMessagesAndCountsBadDatagramsInOneLine) {
  test::LogCapture log;
  Received received;
  Listener listener(received.sink());
  // Only the status, the JTDX status and the close reach the sink below; the unparseable text and
  // the type-99 datagram are dropped and only counted in the log.
  ASSERT_TRUE(listener.start(address("127.0.0.1", 0)));
  ASSERT_TRUE(test::sendTo("127.0.0.1", listener.port(), "not a WSJT-X datagram"));
  ASSERT_TRUE(test::sendTo("127.0.0.1", listener.port(), test::Datagram(99, "WSJT-X")));
  ASSERT_TRUE(test::sendTo("127.0.0.1", listener.port(), test::wsjtxStatus("DL1ABC")));
  ASSERT_TRUE(test::sendTo("127.0.0.1", listener.port(), test::jtdxStatus("PA3XYZ")));
  ASSERT_TRUE(test::sendTo("127.0.0.1", listener.port(), test::closeMessage()));
  EXPECT_EQ(received.waitFor(3), (std::vector<std::string>{"WSJT-X:DL1ABC", "JTDX:PA3XYZ", "<6>"}));
  // The first bad datagram is told at once; the second falls in the same minute.
  EXPECT_EQ(log.text(), "wsjtx: ignored 1 datagram(s) not in the WSJT-X message format (the last "
                        "had another magic number)\n");
}

// 224.0.0.1 reaches every host without a join; 239.255.0.1 only a listener that joined.
TEST(Listener, MulticastGroupIsJoinedAndSharedWithAnotherListener) {
  for (const char* group : {"239.255.0.1", "224.0.0.1"}) {
    SCOPED_TRACE(group);
    Received first, second;
    // Both listeners bind the same port, so this passes only if a second socket may share the
    // group's port.
    Listener a(first.sink()), b(second.sink());
    ASSERT_TRUE(a.start(address(group, 0)));
    ASSERT_TRUE(b.start(address(group, a.port())));
    // One datagram to the group must reach both sinks.
    ASSERT_TRUE(test::sendTo(group, a.port(), test::wsjtxStatus("DL1ABC")));
    EXPECT_EQ(first.waitFor(1), std::vector<std::string>{"WSJT-X:DL1ABC"});
    EXPECT_EQ(second.waitFor(1), std::vector<std::string>{"WSJT-X:DL1ABC"});
  }
}

TEST(Listener, ATakenPortIsOneLineAndNoThread) {
  // The holder binds without asking to share its port, so the listener's later bind on the same
  // loopback port fails.
  UniqueFd holder(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  socklen_t length = sizeof bound;
  ::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&bound), &length);

  test::LogCapture log;
  Received received;
  Listener listener(received.sink());
  EXPECT_FALSE(listener.start(address("127.0.0.1", ntohs(bound.sin_port))));
  const std::string text = log.text();
  // Exactly one line is expected: it names the cause and the address that failed.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("is taken"), std::string::npos) << text;
  EXPECT_NE(text.find("127.0.0.1:" + std::to_string(ntohs(bound.sin_port))), std::string::npos) << text;
}

}  // namespace
}  // namespace vok::wsjtx
