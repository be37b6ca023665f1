// One vok-app per session: the first start owns the name, later starts hand over.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "app/app_instance.h"
#include "app/private_bus.h"

namespace vok::app {
namespace {

using namespace std::chrono_literals;

// Gathers the requests the receiver callback hands over. The mutex and condition variable let the
// test thread block until enough of them have arrived.
class Received {
 public:
  void add(InstanceRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    arrived_.notify_all();
  }
  // Returns false if fewer than count requests came within ten seconds, so a lost hand-over fails
  // the test instead of hanging it.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 10s, [&] { return requests_.size() >= count; });
  }
  // Returns a copy taken under the lock.
  std::vector<InstanceRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<InstanceRequest> requests_;
};

// Wraps AppInstance::claim with a 3000 ms argument and drops the error text. In these tests only
// the claim that ends as primary returns an object.
std::unique_ptr<AppInstance> claim(const InstanceRequest& request, AppInstance::Role& role) {
  std::string error;
  return AppInstance::claim(request, role, error, 3000);
}

// Runs a shell command through popen and returns all it wrote to standard output, read in
// 4096-byte chunks until fread returns 0. The result is empty if the pipe could not be opened.
std::string command(const char* line) {
  std::string out;
  if (std::FILE* pipe = ::popen(line, "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

TEST(AppInstanceTest, LaterStartsHandTheirRequestsToTheFirst) {
  test::PrivateBus bus;
  // Stops the test at once if the bus did not start, since every claim below depends on it.
  ASSERT_TRUE(bus.running());
  AppInstance::Role role;
  auto first = claim({}, role);
  ASSERT_EQ(role, AppInstance::Role::primary);
  ASSERT_TRUE(first);

  // A request that comes before the receiver is set is kept for it.
  ASSERT_EQ(claim({}, role), nullptr);
  EXPECT_EQ(role, AppInstance::Role::forwarded);
  // The plain start before this point arrived as activate and is delivered once setReceiver is
  // called, which makes it requests[0].
  Received received;
  first->setReceiver([&received](InstanceRequest request) { received.add(std::move(request)); });

  // Each later claim returns nothing and reports forwarded, and its URLs or action reach the
  // primary in the order sent.
  claim({InstanceRequest::Kind::open, {"vok://lookup?call=N0CALL", "vok:?call=DL1ABC"}, {}}, role);
  EXPECT_EQ(role, AppInstance::Role::forwarded);
  claim({InstanceRequest::Kind::action, {}, "copy-socket-path"}, role);
  EXPECT_EQ(role, AppInstance::Role::forwarded);

  // Three requests in order: the queued activate, then open, then action.
  ASSERT_TRUE(received.waitFor(3));
  const auto requests = received.requests();
  EXPECT_EQ(requests[0].kind, InstanceRequest::Kind::activate);
  EXPECT_EQ(requests[1].kind, InstanceRequest::Kind::open);
  EXPECT_EQ(requests[1].urls, (std::vector<std::string>{"vok://lookup?call=N0CALL", "vok:?call=DL1ABC"}));
  EXPECT_EQ(requests[2].kind, InstanceRequest::Kind::action);
  EXPECT_EQ(requests[2].action, "copy-socket-path");

  // Found by introspection from the root, as desktop tools look for it.
  EXPECT_NE(command("gdbus introspect --session --dest radio.vok.VOK --object-path / --recurse")
                .find("interface org.freedesktop.Application"),
            std::string::npos);
}

TEST(AppInstanceTest, AnUnknownActionIsRefused) {
  test::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  AppInstance::Role role;
  auto first = claim({}, role);
  ASSERT_TRUE(first);
  // An action name the primary does not accept leaves the role failed rather than forwarded.
  claim({InstanceRequest::Kind::action, {}, "format-disk"}, role);
  EXPECT_EQ(role, AppInstance::Role::failed);
}

TEST(AppInstanceTest, ReleasingTheNameLetsANewInstanceTakeIt) {
  test::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  AppInstance::Role role;
  auto first = claim({}, role);
  ASSERT_TRUE(first);
  // release gives up the name while first still exists, so the next claim becomes primary.
  first->release();
  auto second = claim({}, role);
  EXPECT_EQ(role, AppInstance::Role::primary);
}

TEST(AppInstanceTest, WithoutASessionBusTheAppRunsAlone) {
  // Points the bus address at a path that cannot exist so no connection is made, then puts back
  // the old value or unsets it so later tests see the environment they started with.
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string keep = saved ? saved : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  AppInstance::Role role;
  EXPECT_EQ(claim({}, role), nullptr);
  EXPECT_EQ(role, AppInstance::Role::alone);
  if (saved) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace vok::app
