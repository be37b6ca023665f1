// The socket server over a real Unix socket, answering from a real lookup service.

#include "socket/socket_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "socket/lookup_fixture.h"
#include "socket/request.h"
#include "socket/test_client.h"

namespace vok {
namespace {

using test::kWait;
using test::Received;
using test::TestClient;
using Json = nlohmann::json;

class SocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = env.config.path("vok.sock");
    server = std::make_unique<SocketServer>(path, *env.service, mainThread.post());
    server->setOnLookup([this](const LookupResponse& response) { seen.push_back(response.call); });
    ASSERT_TRUE(server->start());
  }

  static Json reply(const Received& received) {
    EXPECT_TRUE(received.isLine()) << received.text;
    return Json::parse(received.text, nullptr, false);
  }

  test::LookupFixture env;
  test::MainThread mainThread;
  std::string path;
  std::unique_ptr<SocketServer> server;
  std::vector<std::string> seen;  // main thread only
};

TEST_F(SocketServerTest, AnswersEveryRequestInOrderHoweverTheBytesArrive) {
  TestClient client(path);
  ASSERT_TRUE(client.connected());

  ASSERT_TRUE(client.send("N0CALL\nq0test\n"));  // two requests in one write
  Json first = reply(client.readLine());
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["call"], "N0CALL");
  EXPECT_EQ(first["fields"]["name"], "Example");
  EXPECT_EQ(reply(client.readLine())["call"], "Q0TEST");

  for (const char* part : {"N0", "CA", "LL\r", "\n"}) ASSERT_TRUE(client.send(part));
  const Json split = reply(client.readLine());
  EXPECT_EQ(split["input"], "N0CALL");  // the carriage return went with the trim
  EXPECT_EQ(split["cached"], true);
}

// The host's hook for what a request asks beyond the lookup: the rest of the reply keeps
// its bytes, and a request that asks nothing more gets exactly the reply of a server without it.
TEST_F(SocketServerTest, AReplyExtensionAddsOnlyWhatTheRequestAskedFor) {
  TestClient plainClient(path);
  plainClient.ask("N0CALL");  // cached from here on, so replies repeat exactly
  const std::string plain = plainClient.ask("N0CALL");
  const std::string malformed = plainClient.ask(R"({"call":5})");

  SocketServer extended(env.config.path("extended.sock"), *env.service, mainThread.post());
  extended.setReplyExtension([](const LookupRequest& request, const LookupResponse& response,
                                Json& reply) {
    if (!request.turn.empty()) reply["turn"] = {{"path", request.turn}, {"call", response.call}};
  });
  ASSERT_TRUE(extended.start());
  TestClient client(env.config.path("extended.sock"));
  EXPECT_EQ(client.ask("N0CALL"), plain);
  EXPECT_EQ(client.ask(R"({"call":"N0CALL"})"), plain);
  EXPECT_EQ(client.ask(R"({"call":5})"), malformed);
  Json asked = Json::parse(client.ask(R"({"call":"N0CALL","turn":"long"})"));
  EXPECT_EQ(asked["turn"], (Json{{"path", "long"}, {"call", "N0CALL"}}));
  asked.erase("turn");
  EXPECT_EQ(asked.dump(), plain);
}

TEST_F(SocketServerTest, BlankInvalidAndMalformedLinesKeepTheConnection) {
  TestClient client(path);
  ASSERT_TRUE(client.send("\n   \n\xff\xfe\n\xe3\x80\x80\r\n{\"call\":5}\nN0CALL\n"));

  const Json malformed = reply(client.readLine());
  EXPECT_EQ(malformed, Json::parse(R"({"ok":false,"protocol":1,"input":"{\"call\":5}",
      "call":"","error":"bad_request","message":"could not parse request"})"));
  EXPECT_EQ(reply(client.readLine())["call"], "N0CALL");

  // Exactly one callback per reply, on the posted thread, none for the lines not answered.
  ASSERT_TRUE(mainThread.runUntil(2, kWait));
  EXPECT_EQ(mainThread.posted(), 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"", "N0CALL"}));
}

TEST_F(SocketServerTest, QuitClosesWithoutReplyAndDropsWhatFollows) {
  for (const char* quit : {"quit", "  EXIT ", "Quit\r"}) {
    TestClient client(path);
    ASSERT_TRUE(client.send(std::string(quit) + "\nN0CALL\n"));
    const Received received = client.readLine();
    EXPECT_TRUE(received.isClosed()) << quit;
    EXPECT_EQ(received.text, "") << quit;
  }
  EXPECT_EQ(mainThread.posted(), 0u);
}

TEST_F(SocketServerTest, BytesAfterTheLastLineFeedAreNeverAnswered) {
  TestClient client(path);
  ASSERT_TRUE(client.send("N0CALL\nQ0TEST"));
  client.shutdownWrite();
  EXPECT_EQ(reply(client.readLine())["call"], "N0CALL");
  const Received end = client.readLine();
  EXPECT_TRUE(end.isClosed());
  EXPECT_EQ(end.text, "");
}

TEST_F(SocketServerTest, JsonRequestWithRefreshSkipsTheCache) {
  TestClient client(path);
  EXPECT_EQ(Json::parse(client.ask("N0CALL"))["cached"], false);
  EXPECT_EQ(Json::parse(client.ask("N0CALL"))["cached"], true);
  const auto before = env.fake.requestCount();
  const Json refreshed = Json::parse(client.ask(R"({"call":"N0CALL","refresh":1,"op":"x"})"));
  EXPECT_EQ(refreshed["ok"], true);
  EXPECT_EQ(refreshed["cached"], false);
  EXPECT_GT(env.fake.requestCount(), before);
}

TEST_F(SocketServerTest, TheReplyExtensionAddsOnlyWhatTheRequestAskedFor) {
  TestClient client(path);
  client.ask("N0CALL");
  const std::string plain = client.ask("N0CALL");  // from the cache, as it is asked again
  const std::string notFound = client.ask("X0NONE");
  const std::string malformed = client.ask(R"({"call":5})");
  server->stop();
  server = std::make_unique<SocketServer>(path, *env.service, mainThread.post());
  std::atomic<int> extended{0};
  server->setReplyExtension([&extended](const LookupRequest& request,
                                        const LookupResponse& response, Json& reply) {
    ++extended;
    if (request.prefix) reply["prefix"] = response.call;
  });
  ASSERT_TRUE(server->start());

  TestClient again(path);
  EXPECT_EQ(again.ask("N0CALL"), plain);  // byte for byte
  EXPECT_EQ(again.ask("X0NONE"), notFound);
  EXPECT_EQ(again.ask(R"({"call":"X0NONE","refresh":false,"op":"x"})"), notFound);
  EXPECT_EQ(extended, 1);  // only a request with more than call, refresh and timeout
  EXPECT_EQ(again.ask(R"({"call":5,"prefix":true})"),
            R"({"call":"","error":"bad_request","input":"{\"call\":5,\"prefix\":true}",)"
            R"("message":"could not parse request","ok":false,"protocol":1})");
  EXPECT_EQ(malformed.find("prefix"), std::string::npos);
  const Json asked = Json::parse(again.ask(R"({"call":"x0none","prefix":true})"));
  EXPECT_EQ(asked["prefix"], "X0NONE");
  EXPECT_EQ(asked["error"], "not_found");
}

TEST_F(SocketServerTest, APeerThatLeavesEarlyDisturbsNobody) {
  TestClient idle(path);
  {
    TestClient early(path);
    ASSERT_TRUE(early.send("N0CALL\nQ0TEST\n"));
  }  // closed before any reply could be written: the write must fail, not raise SIGPIPE
  ASSERT_TRUE(mainThread.runUntil(1, kWait));

  TestClient other(path);
  EXPECT_EQ(Json::parse(other.ask("N0CALL"))["ok"], true);
  EXPECT_EQ(Json::parse(idle.ask("Q0TEST"))["ok"], true);
}

TEST_F(SocketServerTest, StopClosesOpenConnectionsAndRemovesTheFile) {
  TestClient idle(path);
  EXPECT_EQ(Json::parse(idle.ask("N0CALL"))["ok"], true);

  server->stop();
  EXPECT_TRUE(idle.readLine().isClosed());
  struct stat status;
  EXPECT_NE(::lstat(path.c_str(), &status), 0);
  TestClient late(path);
  EXPECT_FALSE(late.connected());
  server->stop();  // again: nothing left to do
}

TEST_F(SocketServerTest, ALineOverOneMebibyteClosesOnlyItsConnection) {
  TestClient other(path);
  TestClient flooding(path);
  flooding.send(std::string(SocketServer::kMaxLineBytes + 1, 'A'));  // may fail once closed
  EXPECT_TRUE(flooding.readLine().isClosed());
  EXPECT_EQ(Json::parse(other.ask("N0CALL"))["ok"], true);
}

TEST_F(SocketServerTest, ConnectionsPastTheCapAreClosedAtOnce) {
  std::vector<std::unique_ptr<TestClient>> clients;
  for (std::size_t i = 0; i < SocketServer::kMaxConnections; ++i) {
    clients.push_back(std::make_unique<TestClient>(path));
    // A reply proves the connection has its own worker.
    ASSERT_EQ(Json::parse(clients.back()->ask("N0CALL"))["ok"], true) << i;
  }
  TestClient refused(path);
  ASSERT_TRUE(refused.connected());  // the kernel accepts; the server then closes it
  refused.send("N0CALL\n");
  EXPECT_TRUE(refused.readLine().isClosed());

  clients.front().reset();
  // The freed place is taken once the server has seen the close.
  bool served = false;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!served && std::chrono::steady_clock::now() < deadline) {
    TestClient next(path);
    served = next.ask("N0CALL") != "";
  }
  EXPECT_TRUE(served);
}

TEST_F(SocketServerTest, PeersOfAnotherUserAreClosedWithoutReply) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Open the way the file mode would otherwise bar, so only the credential check remains.
  ASSERT_EQ(::chmod(env.config.root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(env.config.dir().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child starts no thread; glibc's allocator is safe to use after fork.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    TestClient intruder(path);
    if (!intruder.connected()) ::_exit(11);
    intruder.send("N0CALL\n");
    const Received received = intruder.readLine();
    ::_exit(received.isClosed() && received.text.empty() ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(mainThread.posted(), 0u);
}

}  // namespace
}  // namespace vok
