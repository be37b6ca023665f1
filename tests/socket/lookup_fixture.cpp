#include "socket/lookup_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "cache/cache.h"
#include "settings/config_dir.h"
#include "settings/settings.h"

namespace vok::test {

namespace {

// No keyring in tests: the legacy "password" member carries the password.
void writeSettingsFile() {
  // The configuration directory is created first because fopen does not create directories.
  ensureConfigDirectory();
  const std::string path = configPath("config.json");
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) throw std::runtime_error("cannot write " + path);
  std::fputs(R"({"username":"demo","password":"demo","hotkeyKeyCode":0,"hotkeyModifiers":0})",
             file);
  std::fclose(file);
}

}  // namespace

LookupFixture::LookupFixture() {
  // Without a session bus address there is no keyring, so the password must come from the settings
  // file written below.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  fake.addAccount("demo", "demo");
  fake.addRecord("N0CALL", {{"call", "N0CALL"}, {"fname", "Pat"}, {"name", "Example"},
                            {"country", "United States"}, {"grid", "EM29"}});
  fake.addRecord("Q0TEST", {{"call", "Q0TEST"}, {"name", "Sample"}, {"country", "Nowhere"}});
  setenv("VOK_SERVICE_URL", fake.baseUrl().c_str(), 1);
  writeSettingsFile();
  service = std::make_unique<LookupService>(loadSettings(), Cache::open());
}

// The service is destroyed before VOK_SERVICE_URL is cleared.
LookupFixture::~LookupFixture() {
  service.reset();
  unsetenv("VOK_SERVICE_URL");
}

SocketServer::Post MainThread::post() {
  return [this](std::function<void()> work) {
    std::lock_guard lock(lock_);
    work_.push_back(std::move(work));
    posted_.notify_all();
  };
}

// The total includes work already run as well as work still queued, so it only grows.
std::size_t MainThread::posted() {
  std::lock_guard lock(lock_);
  return ran_ + work_.size();
}

// count is a total across calls, not a number to run now; wait_until returns false once the
// deadline passes with the queue still empty, and each item runs outside the lock so that it can
// post more work without blocking.
bool MainThread::runUntil(std::size_t count, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (ran_ < count) {
    std::function<void()> work;
    {
      std::unique_lock lock(lock_);
      if (!posted_.wait_until(lock, deadline, [&] { return !work_.empty(); })) return false;
      work = std::move(work_.front());
      work_.pop_front();
    }
    work();
    ++ran_;
  }
  return true;
}

}  // namespace vok::test
