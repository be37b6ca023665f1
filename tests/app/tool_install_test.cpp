#include "app/tool_install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>

#include "support/temp_config.h"

namespace vok::app {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A temporary HOME, a PATH of one folder that may hold a stand-in pkexec logging its arguments,
// and a tool to install.
class ToolInstall : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((temp.root() + "/vok build").c_str(), 0700), 0);
    writeFile(tool, "#!/bin/sh\necho new vok\n", 0700);
  }

  void fakePkexec(int status) {
    writeFile(bin + "/pkexec",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log + "'\necho --- >> '" + log +
                  "'\nexit " + std::to_string(status) + "\n",
              0755);
  }

  std::string pkexecCalls() const { return readFile(log); }
  std::string expectedCall() const {
    return "--disable-internal-agent\n/usr/bin/install\n-D\n-m\n755\n" + tool + "\n/usr/local/bin/vok\n---\n";
  }

  test::TempConfig temp;
  const std::string home = temp.root() + "/home";
  const std::string bin = temp.root() + "/bin";
  const std::string tool = temp.root() + "/vok build/vok \"quoted\" \\";
  const std::string log = temp.root() + "/pkexec.log";
  const std::string fallback = home + "/.local/bin/vok";
  ScopedEnv homeEnv{"HOME", home};
  ScopedEnv pathEnv{"PATH", bin};
};

TEST_F(ToolInstall, SystemWideWhenPkexecSucceeds) {
  fakePkexec(0);
  const ToolInstallOutcome outcome = performToolInstall(tool);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.message, "/usr/local/bin/vok");
  // The path reaches pkexec as one argument, quotes and backslash untouched; once.
  EXPECT_EQ(pkexecCalls(), expectedCall());
  EXPECT_FALSE(exists(home + "/.local"));
}

TEST_F(ToolInstall, DismissedDialogTriesNothingElse) {
  fakePkexec(126);
  const ToolInstallOutcome outcome = performToolInstall(tool);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message, "System-wide install to /usr/local/bin was cancelled.");
  EXPECT_EQ(pkexecCalls(), expectedCall());
  EXPECT_FALSE(exists(home + "/.local"));
}

// pkexec failing for any other reason (127: no authentication agent), or not there at all:
// the copy goes under $HOME, replacing an old read-only one.
TEST_F(ToolInstall, FallsBackToTheHomeFolder) {
  for (const int status : {127, 1, -1}) {
    SCOPED_TRACE(status);
    std::remove(log.c_str());
    std::remove((bin + "/pkexec").c_str());
    if (status >= 0) fakePkexec(status);
    std::filesystem::create_directories(home + "/.local/bin");
    writeFile(fallback, "old vok", 0444);

    const ToolInstallOutcome outcome = performToolInstall(tool);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.message, fallback + "\n\nMake sure ~/.local/bin is on your PATH.");
    EXPECT_EQ(readFile(fallback), "#!/bin/sh\necho new vok\n");
    EXPECT_EQ(modeOf(fallback), 0755);
    EXPECT_EQ(pkexecCalls(), status >= 0 ? expectedCall() : "");
  }
}

TEST_F(ToolInstall, CreatesTheFallbackFolder) {
  const ToolInstallOutcome outcome = performToolInstall(temp.root() + "/plain");
  // A missing tool stops the copy, not the folder creation: the folder is made first.
  EXPECT_TRUE(outcome.failed);
  EXPECT_TRUE(exists(home + "/.local/bin"));

  writeFile(temp.root() + "/plain", "plain", 0644);
  const ToolInstallOutcome second = performToolInstall(temp.root() + "/plain");
  EXPECT_FALSE(second.failed) << second.message;
  EXPECT_EQ(modeOf(fallback), 0755);
}

TEST_F(ToolInstall, UnwritableFallbackFails) {
  writeFile(temp.root() + "/plain", "plain", 0755);
  // A file where the folder should be stops even root.
  writeFile(home + "/.local", "not a folder", 0644);
  const ToolInstallOutcome outcome = performToolInstall(temp.root() + "/plain");
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message.rfind("Could not install to /usr/local/bin or ~/.local/bin:\n", 0), 0u)
      << outcome.message;
  EXPECT_NE(outcome.message.find(home + "/.local"), std::string::npos) << outcome.message;
}

// The copy under $HOME fails part-way: the old copy stays as it was, and no partial file is
// left on the PATH or beside it.
TEST_F(ToolInstall, AFailedCopyLeavesTheOldOneAlone) {
  const std::string big = temp.root() + "/big";
  writeFile(big, std::string(256 * 1024, 'x'), 0755);
  const std::string folder = temp.root() + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string tool;
    std::function<void()> during;  // runs around the install, undone after
  };
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const Case cases[] = {
      {"the tool cannot be read", folder, [] {}},
      {"the disk fills half-way", big, [&saved] {
         // Writes past 64 KiB fail with EFBIG instead of ending the process.
         signal(SIGXFSZ, SIG_IGN);
         rlimit small = saved;
         small.rlim_cur = 64 * 1024;
         setrlimit(RLIMIT_FSIZE, &small);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(home + "/.local/bin");
    writeFile(fallback, "old vok", 0755);
    c.during();
    const ToolInstallOutcome outcome = performToolInstall(c.tool);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(outcome.failed) << outcome.message;
    EXPECT_EQ(readFile(fallback), "old vok");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/.local/bin")) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"vok"});
  }
}

// The app quits while pkexec asks for the password, or before it even started: pkexec ends
// (the install returns although it would wait 300 s), and nothing is installed after it.
TEST_F(ToolInstall, ACancelEndsPkexecAndInstallsNothingMore) {
  const std::string started = temp.root() + "/started";
  ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
  writeFile(bin + "/pkexec", "#!/bin/sh\necho $$ > '" + started + "'\nexec /bin/sleep 300\n", 0755);
  for (const bool early : {false, true}) {
    SCOPED_TRACE(early ? "before pkexec" : "while pkexec waits");
    ToolInstallCancel cancel;
    if (early) cancel.cancel();
    // Opened before pkexec starts, so that its pid cannot be missed.
    const int fifo = open(started.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    auto install = std::async(std::launch::async, [&] { return performToolInstall(tool, &cancel); });
    if (!early) {
      pollfd ready{fifo, POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, 10000), 1);
      char line[32];
      ASSERT_GT(read(fifo, line, sizeof line), 0);
      cancel.cancel();
    }
    ASSERT_EQ(install.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    close(fifo);
    const ToolInstallOutcome outcome = install.get();
    EXPECT_TRUE(outcome.failed);
    EXPECT_FALSE(exists(home + "/.local"));
  }
}

TEST_F(ToolInstall, NoToolNoAttempt) {
  fakePkexec(0);
  const ToolInstallOutcome outcome = performToolInstall(std::nullopt);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.message, "Bundled vok binary not found in the app.");
  EXPECT_EQ(pkexecCalls(), "");
}

}  // namespace
}  // namespace vok::app
