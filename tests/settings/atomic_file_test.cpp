#include "settings/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <vector>

#include "settings_fixture.h"

namespace vok {
namespace {

using test::modeOf;
using test::readFile;

class AtomicFile : public test::SettingsFixture {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(config.dir().c_str(), 0700), 0); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(config.dir()))
      names.push_back(e.path().filename());
    return names;
  }

  const std::string path = config.path("config.json");
};

TEST_F(AtomicFile, CreatesAndReplacesWithMode0600) {
  // A permissive umask and an old world-readable file: the result is 0600 anyway.
  test::ScopedUmask umask(0);
  ASSERT_TRUE(writeFileAtomically(path, "first"));
  EXPECT_EQ(readFile(path), "first");
  EXPECT_EQ(modeOf(path), 0600);

  chmod(path.c_str(), 0644);
  ASSERT_TRUE(writeFileAtomically(path, "second, longer than the first"));
  EXPECT_EQ(readFile(path), "second, longer than the first");
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
}

// The write itself fails half-way (file size limit): the old file must survive untouched and the
// partial temporary file must be gone. Works for root too, unlike a read-only directory.
TEST_F(AtomicFile, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  ASSERT_TRUE(writeFileAtomically(path, "old"));
  const std::string big(64 * 1024, 'x');

  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved), 0);
  rlimit limit{}, savedLimit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &savedLimit), 0);
  limit = savedLimit;
  limit.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  const bool ok = writeFileAtomically(path, big);

  setrlimit(RLIMIT_FSIZE, &savedLimit);
  sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
}

TEST_F(AtomicFile, FailedRenameLeavesNoTemporary) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);  // a directory where the file should go
  EXPECT_FALSE(writeFileAtomically(path, "text"));
  EXPECT_EQ(entries(), std::vector<std::string>{"config.json"});
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(AtomicFile, MissingDirectoryFails) {
  EXPECT_FALSE(writeFileAtomically(config.dir() + "/absent/config.json", "text"));
}

// A writer killed at arbitrary moments must leave one of the two complete versions every time.
// Writing in place (truncate, then write) fails this within a few rounds.
TEST_F(AtomicFile, KilledWriterLeavesOldOrNewFile) {
  const std::string a(512 * 1024, 'a');
  const std::string b(384 * 1024, 'b');
  ASSERT_TRUE(writeFileAtomically(path, a));
  std::mt19937 random(12345);

  for (int round = 0; round < 20; ++round) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      for (unsigned i = 0;; ++i) {
        if (!writeFileAtomically(path, i % 2 ? a : b)) _exit(1);
        if (write(progress[1], "w", 1) != 1) _exit(1);
      }
    }
    close(progress[1]);
    // Let a few writes complete, then kill the child in the middle of the next one.
    const int writes = std::uniform_int_distribution<int>(1, 4)(random);
    char c;
    for (int i = 0; i < writes; ++i) ASSERT_EQ(read(progress[0], &c, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own in round " << round;

    const auto text = readFile(path);
    ASSERT_TRUE(text == a || text == b) << "round " << round << ": "
                                        << (text ? text->size() : 0) << " bytes";
  }
}

}  // namespace
}  // namespace vok
