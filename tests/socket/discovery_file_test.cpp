#include "socket/discovery_file.h"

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

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DiscoveryFileTest, HoldsExactlyTheSixMembersOnePerLine) {
  test::TempConfig config;
  const std::string socket = config.path("vok.sock");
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
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);  // braces and six members
  EXPECT_EQ(text.back(), '}');
}

TEST(DiscoveryFileTest, ANewStartReplacesTheContentAndRemovalIsQuiet) {
  test::TempConfig config;
  writeDiscoveryFile(config.path(std::string(80, 'x') + ".sock"));
  writeDiscoveryFile("/s");
  EXPECT_EQ(nlohmann::json::parse(readFile(config.path("vok-daemon.json")))["socket"], "/s");

  removeDiscoveryFile();
  EXPECT_FALSE(std::filesystem::exists(config.path("vok-daemon.json")));
  removeDiscoveryFile();  // nothing there: no error, no crash
}

TEST(DiscoveryFileTest, APathThatIsNotUtf8WritesNothing) {
  test::TempConfig config;
  writeDiscoveryFile("/tmp/\xff.sock");
  EXPECT_FALSE(std::filesystem::exists(config.path("vok-daemon.json")));
}

}  // namespace
}  // namespace vok
