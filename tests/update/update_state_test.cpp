/*
 * Checks how UpdateState reads and writes its JSON file. A missing or unusable file reads as
 * empty, and a newly created file gets mode 0600. Values persist across instances, and rewrites
 * keep members UpdateState does not know. A failed write still keeps the value in memory.
 */
#include "update/update_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/temp_config.h"

namespace vok::update {
namespace {

// Reads the whole file as bytes. A missing file gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream flushes and closes at the end of the statement, so the file is complete
// before the next line reads it.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class UpdateStateFile : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkdir(config.dir().c_str(), 0700), 0); }
  test::TempConfig config;
  const std::string path = config.path("state.json");
};

TEST_F(UpdateStateFile, MissingFileReadsEmptyAndIsCreated0600) {
  UpdateState state(path);
  EXPECT_EQ(state.lastCheck(), std::nullopt);
  EXPECT_EQ(state.dismissedVersion(), std::nullopt);

  ASSERT_TRUE(state.setLastCheck(1700000000.5));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The 07777 mask keeps the permission and special bits and drops the file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0600);

  // A later start reads what this one wrote.
  ASSERT_TRUE(state.setDismissedVersion("2.0"));
  UpdateState again(path);
  EXPECT_EQ(again.lastCheck(), 1700000000.5);
  EXPECT_EQ(again.dismissedVersion(), "2.0");
}

TEST_F(UpdateStateFile, UnusableContentReadsEmpty) {
  // The inputs are an empty file, non-JSON text, an array, an object with values of the wrong
  // types, and a truncated object. Each one gives nullopt for both values.
  for (const char* text : {"", "not json", "[1, 2]", "{\"update.lastCheck\": \"yesterday\", "
                           "\"update.dismissedVersion\": 2}", "{\"update.lastCheck\": 1"}) {
    writeFile(path, text);
    UpdateState state(path);
    EXPECT_EQ(state.lastCheck(), std::nullopt) << text;
    EXPECT_EQ(state.dismissedVersion(), std::nullopt) << text;
  }
  // Garbage is replaced by a usable file on the next write.
  UpdateState state(path);
  ASSERT_TRUE(state.setDismissedVersion("3.1"));
  // The whole document is compared, so nothing from the earlier garbage may survive the rewrite.
  EXPECT_EQ(nlohmann::json::parse(readFile(path)), nlohmann::json({{"update.dismissedVersion", "3.1"}}));
}

TEST_F(UpdateStateFile, RewriteKeepsMembersItDoesNotKnow) {
  writeFile(path, R"({"window.x": 12, "other": {"nested": [1, "two"]}, "update.lastCheck": 5})");
  UpdateState state(path);
  EXPECT_EQ(state.lastCheck(), 5.0);
  // Added by another program after this one started: kept too.
  writeFile(path, R"({"window.x": 12, "other": {"nested": [1, "two"]}, "update.lastCheck": 5, "late": true})");

  ASSERT_TRUE(state.setLastCheck(1800000000));
  ASSERT_TRUE(state.setDismissedVersion("1.2.3"));
  const auto doc = nlohmann::json::parse(readFile(path));
  EXPECT_EQ(doc, nlohmann::json::parse(R"({"window.x": 12, "other": {"nested": [1, "two"]},
      "update.lastCheck": 1800000000.0, "update.dismissedVersion": "1.2.3", "late": true})"));
}

TEST_F(UpdateStateFile, UnwritableLocationKeepsValueForTheRun) {
  // A regular file where the folder should be: the write fails, as it would for any user.
  const std::string blocked = config.root() + "/file";
  // A regular file where a directory should be makes creating the state file fail.
  writeFile(blocked, "x");
  UpdateState state(blocked + "/state.json");
  EXPECT_FALSE(state.setLastCheck(42));
  // The value set is still returned for the rest of the run even though saving it failed.
  EXPECT_EQ(state.lastCheck(), 42.0);
}

}  // namespace
}  // namespace vok::update
