/*
 * Checks how paths and the configuration directory are worked out. A leading tilde expands to
 * HOME, or to the password database entry when HOME is unset or empty, or to another user's home
 * for ~user. VOK_CONFIG_DIR overrides the default ~/.config/vok. ensureConfigDirectory creates
 * missing levels with mode 0700 but leaves existing ones alone. configDirectoryRisk returns an
 * empty string for a directory the user owns that nobody else can write, and a message saying what
 * to do otherwise.
 */
#include "settings/config_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "settings/home_directory.h"
#include "settings_fixture.h"

namespace vok {
namespace {

using test::modeOf;
using test::ScopedEnv;
using test::ScopedUmask;

struct Passwd {
  std::string name;
  std::string home;
};

// getpwuid returns static storage, so the fields are copied into strings at once; with no entry
// both strings are empty.
Passwd ownPasswdEntry() {
  const passwd* entry = getpwuid(getuid());
  if (!entry) return {};
  return {entry->pw_name, entry->pw_dir};
}

TEST(TildeExpansion, LeadingTildeOnly) {
  ScopedEnv home("HOME", "/h/me");
  const Passwd self = ownPasswdEntry();
  ASSERT_FALSE(self.name.empty());

  const struct {
    std::string in, out;
  } cases[] = {
      {"~", "/h/me"},
      {"~/", "/h/me/"},
      {"~/x/y", "/h/me/x/y"},
      {"/abs/~/x", "/abs/~/x"},
      {"rel/x", "rel/x"},
      {"x~/y", "x~/y"},
      // ~user comes from the password database, not from HOME.
      {"~" + self.name, self.home},
      {"~" + self.name + "/cfg", self.home + "/cfg"},
      {"~no-such-user-vok/cfg", "~no-such-user-vok/cfg"},
      {"", ""},
  };
  // Only a tilde at the very start expands: "x~/y" and "/abs/~/x" pass through, an unknown ~user
  // stays as written, and "" gives "".
  for (const auto& c : cases) EXPECT_EQ(expandTilde(c.in), c.out) << c.in;
}

TEST(TildeExpansion, RootHomeGivesNoDoubleSlash) {
  ScopedEnv home("HOME", "/");
  // With HOME "/", "~/x" gives "/x", not "//x".
  EXPECT_EQ(expandTilde("~/x"), "/x");
  EXPECT_EQ(expandTilde("~"), "/");
}

TEST(HomeDirectory, FallsBackToPasswordDatabaseWithoutHome) {
  const Passwd self = ownPasswdEntry();
  // nullptr unsets HOME and "" sets it empty; each must fall back to the password database home.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv home("HOME", value);
    EXPECT_EQ(homeDirectory(), self.home);
    EXPECT_EQ(expandTilde("~/cfg"), self.home + "/cfg");
  }
}

TEST(ConfigDirectory, EnvironmentOverridesTheDefault) {
  ScopedEnv home("HOME", "/h/me");
  const struct {
    const char* env;
    std::string dir;
  } cases[] = {
      {nullptr, "/h/me/.config/vok"},
      {"", "/h/me/.config/vok"},  // empty counts as unset
      {"~/vokcfg", "/h/me/vokcfg"},
      {"~", "/h/me"},
      {"relative/dir", "relative/dir"},  // stays relative to the working directory
      {"/abs/dir/", "/abs/dir/"},
  };
  // The value gets tilde expansion but keeps a trailing slash and stays relative when relative.
  // configPath then joins without a doubled slash, so "/abs/dir/" plus "vok.db" gives
  // "/abs/dir/vok.db".
  for (const auto& c : cases) {
    ScopedEnv dir("VOK_CONFIG_DIR", c.env);
    EXPECT_EQ(configDirectory(), c.dir) << (c.env ? c.env : "(unset)");
  }
  {
    ScopedEnv dir("VOK_CONFIG_DIR", "/abs/dir/");
    EXPECT_EQ(configPath("vok.db"), "/abs/dir/vok.db");
  }
  ScopedEnv dir("VOK_CONFIG_DIR", nullptr);
  EXPECT_EQ(configPath("config.json"), "/h/me/.config/vok/config.json");
}

class EnsureConfigDirectory : public test::SettingsFixture {};

TEST_F(EnsureConfigDirectory, CreatesBaseAndNestedDirectoriesPrivate) {
  // A umask of 022 would otherwise give 0755, so 0700 on each listed level shows the mode is set
  // explicitly.
  ScopedUmask umask(022);
  const std::string nested = config.root() + "/a/b/c";
  ScopedEnv dir("VOK_CONFIG_DIR", nested.c_str());

  ASSERT_TRUE(ensureConfigDirectory());
  for (const std::string& path :
       {home, home + "/.config", config.root() + "/a", config.root() + "/a/b", nested}) {
    EXPECT_EQ(modeOf(path), 0700) << path;
  }
}

TEST_F(EnsureConfigDirectory, DefaultDirectoryUnderHome) {
  ScopedEnv dir("VOK_CONFIG_DIR", nullptr);
  ASSERT_TRUE(ensureConfigDirectory());
  EXPECT_EQ(modeOf(home + "/.config/vok"), 0700);
}

TEST_F(EnsureConfigDirectory, ExistingDirectoryKeepsItsMode) {
  ASSERT_EQ(mkdir(config.dir().c_str(), 0755), 0);
  // mkdir is subject to the umask, so chmod pins the mode to exactly 0755 before checking it is
  // kept.
  chmod(config.dir().c_str(), 0755);
  EXPECT_TRUE(ensureConfigDirectory());
  EXPECT_EQ(modeOf(config.dir()), 0755);
}

TEST_F(EnsureConfigDirectory, FileInTheWayFails) {
  test::writeFile(config.dir(), "not a directory");
  EXPECT_FALSE(ensureConfigDirectory());

  const std::string below = config.dir() + "/sub";
  ScopedEnv dir("VOK_CONFIG_DIR", below.c_str());
  // A VOK_CONFIG_DIR below a regular file cannot be created either.
  EXPECT_FALSE(ensureConfigDirectory());
}

TEST_F(EnsureConfigDirectory, UnusableHomeDoesNotMatter) {
  // ~/.config cannot be created below a file; the configuration directory elsewhere still can.
  const std::string fileHome = config.root() + "/home-is-a-file";
  test::writeFile(fileHome, "");
  ScopedEnv homeIsFile("HOME", fileHome.c_str());
  EXPECT_TRUE(ensureConfigDirectory());
  EXPECT_TRUE(std::filesystem::is_directory(config.dir()));
}

// Only a directory no other user can write keeps the socket VOK's own.
TEST_F(EnsureConfigDirectory, RiskWhereOthersCanWrite) {
  // Risky exactly when the group or other write bit is set; the sticky bit in 01777 and 01733 does
  // not help.
  const struct {
    mode_t mode;
    bool risky;
  } cases[] = {
      {0700, false}, {0755, false}, {0750, false}, {0711, false}, {0500, false},
      {0770, true},  {0720, true},  {0702, true},  {0777, true},  {01777, true}, {01733, true},
  };
  ASSERT_EQ(mkdir(config.dir().c_str(), 0700), 0);
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(config.dir().c_str(), c.mode), 0);
    const std::string risk = configDirectoryRisk();
    if (!c.risky) {
      EXPECT_EQ(risk, "") << std::oct << c.mode;
      continue;
    }
    char mode[8];
    // Four octal digits, so 0770 prints "0770" and 01777 prints "1777".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
    EXPECT_EQ(risk, config.dir() + " can be written by other users (mode " + mode +
                        "), who could replace VOK's socket in it; run \"chmod go-w " +
                        config.dir() + "\" and start again.");
  }
}

TEST_F(EnsureConfigDirectory, RiskInAnotherUsersDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to nobody";
  ASSERT_EQ(mkdir(config.dir().c_str(), 0700), 0);
  // Only root can chown; the expected message carries the new owner's uid.
  ASSERT_EQ(chown(config.dir().c_str(), 65534, 65534), 0);
  EXPECT_EQ(configDirectoryRisk(), config.dir() + " belongs to another user (uid 65534), who "
                                   "could replace VOK's socket in it; use a directory of your own.");
}

}  // namespace
}  // namespace vok
