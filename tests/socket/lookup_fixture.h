#pragma once
// A real lookup service for socket tests: temporary configuration directory, settings for
// the account "demo", and the fake data service with a few records.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "lookup/lookup_service.h"
#include "socket/socket_server.h"
#include "support/fake_service.h"
#include "support/temp_config.h"

namespace vok::test {

class LookupFixture {
 public:
  LookupFixture();  // also points VOK_SERVICE_URL at the fake service
  ~LookupFixture();

  TempConfig config;
  FakeService fake;
  std::unique_ptr<LookupService> service;
};

// Stands in for the program's main thread: collects posted work, runs it on request.
class MainThread {
 public:
  SocketServer::Post post();
  // Runs posted work until `count` items have run in all; false when the time ran out.
  bool runUntil(std::size_t count, std::chrono::milliseconds within);
  std::size_t ran() const { return ran_; }
  // Run and still queued.
  std::size_t posted();

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> work_;
  std::size_t ran_ = 0;
};

}  // namespace vok::test
