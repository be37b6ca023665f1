// vok-app's command line, and the command that restarts it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_options.h"
#include "app/relaunch_command.h"
#include "support/temp_config.h"

namespace vok::app {
namespace {

// Puts vok-app in front as argv[0] and passes the vector's buffer as argv, the way main receives
// them.
std::variant<Options, UsageError> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vok-app");
  return parseOptions(static_cast<int>(args.size()), args.data());
}

TEST(AppOptionsTest, ActionsUrlsAndMistakes) {
  const auto action = std::get<Options>(parse({"--action", "copy-socket-path"}));
  EXPECT_EQ(action.action, "copy-socket-path");
  // Both the separate form and the = form of --action are accepted.
  EXPECT_EQ(std::get<Options>(parse({"--action=quit"})).action, "quit");
  const auto urls = std::get<Options>(parse({"vok://lookup?call=N0CALL", "vok:?call=DL1ABC"}));
  EXPECT_EQ(urls.urls, (std::vector<std::string>{"vok://lookup?call=N0CALL", "vok:?call=DL1ABC"}));

  // Each wrong command line is paired with the exact message parseOptions must report.
  const std::pair<std::vector<const char*>, const char*> mistakes[] = {
      {{"--action"}, "--action needs a name"},
      {{"--action", "format-disk"}, "unknown action format-disk"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--action", "quit", "vok:?call=X"}, "--action takes no URLs"},
  };
  for (const auto& [args, message] : mistakes) {
    const auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << message;
    EXPECT_EQ(std::get<UsageError>(parsed).message, message);
  }
}

TEST(RelaunchCommandTest, QuotesInThePathAreEscapedForTheShell) {
  EXPECT_EQ(relaunchCommand("/usr/bin/vok-app"), "sleep 0.5; exec '/usr/bin/vok-app'");
  // A single quote ends the quoting, is written as an escaped quote and reopens it, so o'brien
  // becomes 'o'\''brien'.
  EXPECT_EQ(relaunchCommand("/opt/o'brien/vok-app"), "sleep 0.5; exec '/opt/o'\\''brien/vok-app'");
}

// The shell really starts a program whose path holds quotes, spaces and a dollar sign.
TEST(RelaunchCommandTest, TheShellStartsTheProgramAtAnAwkwardPath) {
  test::TempConfig dir;
  // The folder name mixes a single quote, spaces, double quotes, $HOME and backticks, each of
  // which the shell would otherwise interpret.
  const std::string folder = dir.root() + "/it's a \"$HOME\" `x`";
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/vok-app";
  const std::string marker = dir.root() + "/started";
  // The script only touches the marker file, so the file's existence shows that the shell started
  // the program at that path.
  std::ofstream(program) << "#!/bin/sh\ntouch '" << marker << "'\n";
  ::chmod(program.c_str(), 0700);

  // The command reaches sh through an environment variable, so the test's own line needs no
  // quoting of it and only relaunchCommand's quoting is exercised.
  const std::string command = "/bin/sh -c \"$VOK_TEST_COMMAND\"";
  ::setenv("VOK_TEST_COMMAND", relaunchCommand(program).c_str(), 1);
  // The 0.5 s sleep runs first, so system returns after about half a second.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace vok::app
