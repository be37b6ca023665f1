/*
 * Tests writeDiscoveryFile and removeDiscoveryFile, which write and withdraw vok-daemon.json in
 * the configuration directory of a TempConfig. The checks cover the exact members and layout of
 * the file, replacement on a new write, mode 0600 under any umask, and that nothing is left beside
 * it after the write. Removal happens only when the file's integer "pid" is this process, and a
 * socket path that is not UTF-8 writes nothing at all.
 */
#include "socket/discovery_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_config.h"

namespace vok {
namespace {

// Reads the whole file as text; unlike the settings fixture's helper it reports no failure, so a
// missing file only shows up in the checks that follow.
std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DiscoveryFileTest, HoldsExactlyTheSixMembersOnePerLine) {
  test::TempConfig config;
  const std::string socket = config.path("vok.sock");
  // before and after bracket the write, so startedAt, in whole seconds, must lie between them.
  const auto before = std::time(nullptr);
  writeDiscoveryFile(socket);
  const auto after = std::time(nullptr);

  const std::string text = readFile(config.path("vok-daemon.json"));
  const auto object = nlohmann::json::parse(text);
  ASSERT_TRUE(object.is_object());
  EXPECT_EQ(object.size(), 6u);
  EXPECT_EQ(object["protocol"], 1);
  EXPECT_EQ(object["version"], "1.0.0");
  EXPECT_EQ(object["pid"], ::getpid());
  EXPECT_EQ(object["socket"], socket);
  EXPECT_TRUE(object["http"].is_null());
  ASSERT_TRUE(object["startedAt"].is_number_integer());
  EXPECT_GE(object["startedAt"].get<std::time_t>(), before);
  EXPECT_LE(object["startedAt"].get<std::time_t>(), after);

  EXPECT_EQ(text.find("\\/"), std::string::npos);  // slashes stay plain
  // With one member per line and no newline after the closing brace, there is a newline after "{"
  // and one after each of the six members, which makes seven.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);  // braces and six members
  EXPECT_EQ(text.back(), '}');
}

TEST(DiscoveryFileTest, ANewStartReplacesTheContentAndRemovalIsQuiet) {
  test::TempConfig config;
  // The first socket path is over 80 characters and the second is two, so any tail left over from
  // the longer content would break the parse.
  writeDiscoveryFile(config.path(std::string(80, 'x') + ".sock"));
  writeDiscoveryFile("/s");
  EXPECT_EQ(nlohmann::json::parse(readFile(config.path("vok-daemon.json")))["socket"], "/s");

  removeDiscoveryFile();
  EXPECT_FALSE(std::filesystem::exists(config.path("vok-daemon.json")));
  removeDiscoveryFile();  // nothing there: no error, no crash
}

TEST(DiscoveryFileTest, IsOwnerOnlyWhateverTheUmask) {
  test::TempConfig config;
  // A umask of 0 would leave a plainly created file open to everyone, so a mode of 0600 shows that
  // the mode is set explicitly; the old mask is restored at once.
  const mode_t saved = ::umask(0);
  writeDiscoveryFile(config.path("vok.sock"));
  ::umask(saved);
  struct stat status;
  ASSERT_EQ(::lstat(config.path("vok-daemon.json").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // Written whole beside the target and renamed: nothing else stays in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config.dir()), {}), 1);
}

// Only the process the file names removes it; another's announcement, or a file that names
// nobody, stays as it is.
TEST(DiscoveryFileTest, RemovalLeavesAFileThatNamesAnotherProcess) {
  // The parent's pid names a live process that is not this one.
  const std::string ownPid = std::to_string(::getpid());
  const std::string otherPid = std::to_string(::getppid());
  const struct {
    std::string text;
    bool removed;
  } cases[] = {
      {R"({"pid":)" + ownPid + R"(,"socket":"/s"})", true},
      {R"({"pid":)" + otherPid + R"(,"socket":"/s"})", false},
      {R"({"pid":")" + ownPid + R"("})", false},
      {R"({"socket":"/s"})", false},
      {"not json " + ownPid, false},
      {"", false},
  };
  // Each case gets a fresh TempConfig, and the directory is created because TempConfig does not
  // create it.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    test::TempConfig config;
    std::filesystem::create_directories(config.dir());
    std::ofstream(config.path("vok-daemon.json")) << cases[i].text;
    removeDiscoveryFile();
    EXPECT_EQ(!std::filesystem::exists(config.path("vok-daemon.json")), cases[i].removed)
        << "case " << i << ": " << cases[i].text;
  }
}

// A 0xff byte never occurs in UTF-8, and the write is abandoned rather than producing a partial
// file.
TEST(DiscoveryFileTest, APathThatIsNotUtf8WritesNothing) {
  test::TempConfig config;
  writeDiscoveryFile("/tmp/\xff.sock");
  EXPECT_FALSE(std::filesystem::exists(config.path("vok-daemon.json")));
}

}  // namespace
}  // namespace vok
