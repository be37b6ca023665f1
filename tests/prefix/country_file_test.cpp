/*
 * Tests how CountryFile picks its path, rereads the file when it changes and reports trouble
 * through a callback. The fixture gives each test a fresh config directory and clears VOK_CTY_FILE
 * before and after. It also collects every reported line in reports_, so tests can count and match
 * them. A zero interval given to the constructor makes every resolve look at the file again, while
 * the default interval keeps the first reading for a while. A parameterised suite swaps the file
 * for things that cannot be read as one and expects exactly one report each time.
 */
#include "prefix/country_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_config.h"

namespace vok::prefix {
namespace {

// Sets both access and modification time to the given second, so two writes within one real second
// still carry different times. A failed ASSERT_EQ here only leaves this helper, not the calling
// test.
void writeFile(const std::string& path, const std::string& text, std::time_t modified) {
  std::ofstream(path) << text;
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class CountryFileTest : public ::testing::Test {
 protected:
  // Cleared so that a value from the shell or from an earlier test cannot choose the path.
  void SetUp() override {
    ::unsetenv("VOK_CTY_FILE");
    ::mkdir(config_.dir().c_str(), 0700);
  }
  void TearDown() override { ::unsetenv("VOK_CTY_FILE"); }

  test::TempConfig config_;
  std::vector<std::string> reports_;
  CountryFile::Report report_ = [this](const std::string& line) { reports_.push_back(line); };
};

TEST_F(CountryFileTest, PrefersTheVariableThenTheOwnCopyThenTheSystemFile) {
  EXPECT_EQ(countryFilePath(config_.dir()), kSystemCountryFile);
  // An own copy in the config directory replaces the system file as soon as it exists, even an
  // empty one.
  writeFile(config_.path("cty.csv"), "", 1000);
  EXPECT_EQ(countryFilePath(config_.dir()), config_.path("cty.csv"));
  ::setenv("VOK_CTY_FILE", "/elsewhere/cty.csv", 1);
  // The variable wins even though nothing exists at its path.
  EXPECT_EQ(countryFilePath(config_.dir()), "/elsewhere/cty.csv");
}

TEST_F(CountryFileTest, RereadsTheFileWhenItChanges) {
  const std::string path = config_.path("cty.csv");
  writeFile(path, "ZZ,Old land,901,EU,14,28,50,-10,-1.0,ZZ;\n", 1000);
  // Zero interval: every resolve checks the file again.
  CountryFile file(config_.dir(), report_, CountryFile::Clock::duration::zero());
  EXPECT_EQ(file.resolve("ZZ1A")->country, "Old land");
  writeFile(path, "ZZ,New land,901,EU,14,28,50,-10,-1.0,ZZ;\nbroken\n", 2000);
  EXPECT_EQ(file.resolve("ZZ1A")->country, "New land");
  // Only the unparsable second line of the new text is reported. rfind at position 0 checks that
  // the report starts with the path and the line number.
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].rfind(path + " line 2 skipped: ", 0), 0u) << reports_[0];
}

TEST_F(CountryFileTest, WaitsBeforeLookingAgain) {
  const std::string path = config_.path("cty.csv");
  writeFile(path, "ZZ,Old land,901,EU,14,28,50,-10,-1.0,ZZ;\n", 1000);
  // Default interval: the rewrite right after the first reading is not looked at yet.
  CountryFile file(config_.dir(), report_);
  EXPECT_EQ(file.resolve("ZZ1A")->country, "Old land");
  writeFile(path, "ZZ,New land,901,EU,14,28,50,-10,-1.0,ZZ;\n", 2000);
  EXPECT_EQ(file.resolve("ZZ1A")->country, "Old land");
}

TEST_F(CountryFileTest, SaysOnceThatTheFileIsMissing) {
  ::setenv("VOK_CTY_FILE", config_.path("absent.csv").c_str(), 1);
  CountryFile file(config_.dir(), report_, CountryFile::Clock::duration::zero());
  EXPECT_FALSE(file.resolve("DL1ABC"));
  EXPECT_FALSE(file.resolve("DL1ABC"));
  // Two failed resolves give only one report.
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("absent.csv"), std::string::npos) << reports_[0];
  writeFile(config_.path("absent.csv"), "ZZ,Late land,901,EU,14,28,50,-10,-1.0,ZZ;\n", 1000);
  EXPECT_EQ(file.resolve("ZZ1A")->country, "Late land");
}

// The socket's connection threads share one file while it is reread.
TEST_F(CountryFileTest, ThreadsResolveWhileTheFileIsReread) {
  const std::string path = config_.path("cty.csv");
  writeFile(path, "ZZ,Old land,901,EU,14,28,50,-10,-1.0,ZZ;\n", 1000);
  CountryFile file(config_.dir(), nullptr, CountryFile::Clock::duration::zero());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&file] {
      for (int i = 0; i < 200; ++i) {
        const auto place = file.resolve("ZZ1A");
        // A resolve during a rewrite may find nothing, but it never finds another entity.
        EXPECT_TRUE(!place || place->dxcc == 901);
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    writeFile(path, "ZZ,Land " + std::to_string(i) + ",901,EU,14,28,50,-10,-1.0,ZZ;\n", 2000 + i);
  }
  for (auto& thread : threads) thread.join();
  // The last write, stamped second 2019, is the one kept.
  EXPECT_EQ(file.resolve("ZZ1A")->country, "Land 19");
}


// What a configured path may hold instead of a country file: each is refused with one line
// naming it, at start and when it replaces a good file, and nobody waits for it.
struct Unreadable {
  const char* name;
  std::function<void(const std::string& path)> make;
};

// A fifo with no writer blocks an open for reading, and /dev/zero never ends. The sparse file is
// one byte past kMaxBytes.
const Unreadable kUnreadable[] = {
    {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"device", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
    {"oversized",
     [](const std::string& path) {
       // Sparse: 16 MiB and one byte of nothing, written in no time.
       std::ofstream(path) << "";
       ASSERT_EQ(::truncate(path.c_str(), CountryFile::kMaxBytes + 1), 0);
     }},
};

class UnreadableCountryFileTest : public CountryFileTest,
                                  public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableCountryFileTest, IsRefusedWithALineAtStartAndWhenItReplacesTheFile) {
  const std::string path = config_.path("cty.csv");
  // The makers use ASSERT_EQ inside lambdas, which only returns from the lambda. This line stops
  // the test if a maker failed.
  ASSERT_NO_FATAL_FAILURE(GetParam().make(path));
  {
    // Scoped so that this instance is gone before the second one is built.
    CountryFile file(config_.dir(), report_);
    EXPECT_FALSE(file.resolve("ZZ1A"));
  }
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find(path + ": "), std::string::npos) << reports_[0];

  // The path is unlinked so the good file is written as a new regular file rather than through the
  // fifo or symlink.
  reports_.clear();
  ::unlink(path.c_str());
  writeFile(path, "ZZ,Old land,901,EU,14,28,50,-10,-1.0,ZZ;\n", 1000);
  CountryFile file(config_.dir(), report_, CountryFile::Clock::duration::zero());
  EXPECT_EQ(file.resolve("ZZ1A")->country, "Old land");
  ::unlink(path.c_str());
  // mkfifo and symlink fail on a name that already exists, hence the unlink before this call.
  ASSERT_NO_FATAL_FAILURE(GetParam().make(path));
  EXPECT_FALSE(file.resolve("ZZ1A"));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find(path + ": "), std::string::npos) << reports_[0];
}

// Names each instance after its row, such as fifo or device.
INSTANTIATE_TEST_SUITE_P(Table, UnreadableCountryFileTest, ::testing::ValuesIn(kUnreadable),
                         [](const auto& param) { return std::string(param.param.name); });

// A file of malformed lines costs a bounded number of lines, and none of their bytes can
// drive the terminal the log is read on.
TEST_F(CountryFileTest, MalformedLinesAreToldTwentyAtATimeAndShownEscaped) {
  const std::string path = config_.path("cty.csv");
  std::string text = "ZZ,Good land,901,EU,14,28,50,-10,-1.0,ZZ;\n";
  for (int i = 0; i < 100'000; ++i) text += "ZZ,Bad land,902,EU,14,28,50,-10,-1.0,=\x1b[2J\x1b]0;owned\x07;\n";
  writeFile(path, text, 1000);
  CountryFile file(config_.dir(), report_, CountryFile::Clock::duration::zero());
  EXPECT_EQ(file.resolve("ZZ1A")->country, "Good land");
  // Twenty lines are told one by one, plus one summary. 100000 bad lines less those 20 leaves the
  // 99980 in the last report.
  ASSERT_EQ(reports_.size(), CountryFile::kMalformedLinesTold + 1);
  for (const auto& line : reports_) {
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
  }
  EXPECT_EQ(reports_[0], path + " line 2 skipped: the prefix list has a malformed entry "
                                "\"=\\x1b[2J\\x1b]0;owned\\x07\"");
  EXPECT_EQ(reports_.back(), path + ": 99980 more malformed lines skipped");

  // Each reading has its own twenty.
  writeFile(path, text, 2000);
  EXPECT_EQ(file.resolve("ZZ1A")->country, "Good land");
  // The rewrite with a new time is read again and adds another 21 lines.
  EXPECT_EQ(reports_.size(), 2 * (CountryFile::kMalformedLinesTold + 1));
}

// A file of blanks under the bound is read, holds nothing and says nothing.
TEST_F(CountryFileTest, AFileOfBlanksIsAnEmptyTable) {
  const std::string path = config_.path("cty.csv");
  // Exactly kMaxBytes, one byte under the oversized case, so the file is read rather than refused.
  writeFile(path, std::string(CountryFile::kMaxBytes, ' '), 1000);
  CountryFile file(config_.dir(), report_);
  EXPECT_FALSE(file.resolve("ZZ1A"));
  ASSERT_TRUE(file.table());
  EXPECT_EQ(file.table()->entityCount(), 0u);
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace vok::prefix
