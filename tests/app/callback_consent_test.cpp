// The consent queue with its real state file; the question is answered by the test.

#include "app/callback_consent.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_config.h"
#include "update/state_file.h"
#include "update/update_state.h"

namespace vok::app {
namespace {

using nlohmann::json;

// Builds a Callback whose URL is target followed by path, so several URLs can share one target.
Callback callback(const std::string& target, const std::string& path) {
  return Callback{QUrl(QString::fromStdString(target + path)), target, "N0CALL"};
}

class CallbackConsentTest : public ::testing::Test {
 protected:
  // SetUp creates the config directory itself with owner-only permissions, and fails if the
  // directory already exists.
  void SetUp() override { ASSERT_EQ(mkdir(config.dir().c_str(), 0700), 0); }

  // Built on first use, after a test has written the state file. Its callbacks record the target
  // asked about and keep the answer function for answer() to call later. They also record the URLs
  // opened and the log lines.
  CallbackConsent& consent() {
    if (!consent_) {
      consent_ = std::make_unique<CallbackConsent>(
          AllowedCallbacks(statePath),
          [this](const Callback& c, std::function<void(bool)> answer) {
            asked.push_back(c.target);
            answers.push_back(std::move(answer));
          },
          [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); },
          [this](const std::string& line) { logged.push_back(line); });
    }
    return *consent_;
  }

  // Calls the oldest pending answer function and removes it, so answers go in the order the
  // questions were asked.
  void answer(bool allow) {
    ASSERT_FALSE(answers.empty());
    auto next = std::move(answers.front());
    answers.erase(answers.begin());
    next(allow);
  }

  json state() const { return update::readStateFile(statePath); }

  void writeState(const json& doc) const { std::ofstream(statePath) << doc.dump(); }

  test::TempConfig config;
  const std::string statePath = config.path("state.json");
  std::vector<std::string> asked;
  std::vector<std::function<void(bool)>> answers;
  std::vector<std::string> opened;
  std::vector<std::string> logged;
  std::unique_ptr<CallbackConsent> consent_;
};

// Three callbacks for two targets: only myapp: is asked, and the second myapp: waits behind it.
// Allowing opens both a and c and writes myapp: to the file while keeping update.lastCheck. Only
// after that is the next target asked about.
TEST_F(CallbackConsentTest, OneQuestionAtATimeAndItsAnswerHoldsForWhatWaitedForIt) {
  writeState({{"update.lastCheck", 1700000000}});
  consent().open(callback("myapp:", "//a"));
  consent().open(callback("https://site.example", "/b"));
  consent().open(callback("myapp:", "//c"));
  EXPECT_EQ(asked, std::vector<std::string>{"myapp:"});
  EXPECT_TRUE(opened.empty());

  answer(true);
  EXPECT_EQ(opened, (std::vector<std::string>{"myapp://a", "myapp://c"}));
  EXPECT_EQ(state()["urlscheme.allowedCallbacks"], json::array({"myapp:"}));
  EXPECT_EQ(state()["update.lastCheck"], 1700000000);
  EXPECT_EQ(asked, (std::vector<std::string>{"myapp:", "https://site.example"}));

  consent().open(callback("myapp:", "//d"));  // allowed now: at once, while the next question is open
  EXPECT_EQ(opened.back(), "myapp://d");

  // A refusal opens nothing and is not stored, so the same target at /f is asked about again, and
  // neither step writes a log line.
  consent().open(callback("https://site.example", "/e"));
  answer(false);
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_FALSE(consent().asking());
  EXPECT_EQ(state()["urlscheme.allowedCallbacks"], json::array({"myapp:"}));

  consent().open(callback("https://site.example", "/f"));  // asked again
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_TRUE(logged.empty());
}

TEST_F(CallbackConsentTest, TheFileIsReadForEachCallback) {
  // The entry 7 is not a string and is passed over, while the string entries still count.
  writeState({{"urlscheme.allowedCallbacks", {"myapp:", 7, "https://site.example"}}});
  consent().open(callback("https://site.example", "/a"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://site.example/a"});
  EXPECT_TRUE(asked.empty());

  // Taking the target out of the file changes the next callback with no reload call.
  writeState({{"urlscheme.allowedCallbacks", {"myapp:"}}});
  consent().open(callback("https://site.example", "/b"));
  EXPECT_EQ(asked, std::vector<std::string>{"https://site.example"});

  writeState({{"urlscheme.allowedCallbacks", "myapp:"}});  // not an array: nothing allowed
  consent().open(callback("myapp:", "//c"));
  answer(false);
  EXPECT_EQ(asked.back(), "myapp:");
}

// Forty callbacks to distinct targets while the first is unanswered give one log line. Sixteen
// answers then ask app0: through app15: and leave nothing pending, so at most 16 are held, the one
// being asked included.
TEST_F(CallbackConsentTest, AFloodWaitingForAnAnswerIsCutWithOneLine) {
  for (int i = 0; i < 40; ++i) consent().open(callback("app" + std::to_string(i) + ":", "x"));
  EXPECT_EQ(logged.size(), 1u);
  for (int i = 0; i < 16; ++i) answer(false);
  EXPECT_EQ(asked.size(), 16u);
  EXPECT_EQ(asked.back(), "app15:");
  EXPECT_TRUE(answers.empty());
}

// Destroying the queue while a question is open leaves its answer function callable, and calling
// it then opens nothing.
TEST_F(CallbackConsentTest, AnAnswerAfterTheQueueIsGoneDoesNothing) {
  consent().open(callback("myapp:", "//a"));
  consent_.reset();
  answer(true);
  EXPECT_TRUE(opened.empty());
}

// The update check writes from its thread while the main thread keeps an answer: neither
// may lose the other's member.
TEST_F(CallbackConsentTest, WritersOfTheStateFileKeepEachOthersMembers) {
  // Both objects write the same state.json: twenty setLastCheck calls on a thread race twenty adds
  // on this one. The file must end with all twenty targets and a last check of 19.
  update::UpdateState updates(statePath);
  AllowedCallbacks allowed(statePath);
  std::thread checker([&] {
    for (int i = 0; i < 20; ++i) updates.setLastCheck(i);
  });
  for (int i = 0; i < 20; ++i) allowed.add("app" + std::to_string(i) + ":");
  checker.join();
  EXPECT_EQ(state()["urlscheme.allowedCallbacks"].size(), 20u);
  EXPECT_EQ(state()["update.lastCheck"], 19);
}

}  // namespace
}  // namespace vok::app
