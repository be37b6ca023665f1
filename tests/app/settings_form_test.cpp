// The settings window's save rules and how it shows positions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/settings_form.h"

namespace vok::app {
namespace {

struct FormCase {
  const char* what;
  SettingsForm form;
  VOKSettings expected;
};

VOKSettings saved(std::string username, std::string password, std::optional<double> lat,
                  std::optional<double> lon, int key = 0, std::uint32_t modifiers = 0) {
  VOKSettings settings;
  settings.username = std::move(username);
  settings.password = std::move(password);
  settings.qthLat = lat;
  settings.qthLon = lon;
  settings.hotkeyKeyCode = key;
  settings.hotkeyModifiers = modifiers;
  return settings;
}

TEST(SettingsFormTest, FieldTextsBecomeSettings) {
  const FormCase cases[] = {
      {"position as typed", {"dl1abc", "pw", "51.05", "4.40", 40, 0xC0000, {}, {}},
       saved("dl1abc", "pw", 51.05, 4.4, 40, 0xC0000)},
      {"blanks around a position", {"u", "p", " 51.05 ", "\t-4.4\n", 0, 0, {}, {}},
       saved("u", "p", 51.05, -4.4)},
      {"sign and exponent read", {"u", "p", "+7", "1e1", 0, 0, {}, {}}, saved("u", "p", 7.0, 10.0)},
      {"decimal comma", {"u", "p", "51,05", "4.4", 0, 0, {}, {}}, saved("u", "p", std::nullopt, 4.4)},
      {"letters", {"u", "p", "N51", "4.4E", 0, 0, {}, {}}, saved("u", "p", std::nullopt, std::nullopt)},
      {"empty and blank", {"u", "p", "", "   ", 0, 0, {}, {}}, saved("u", "p", std::nullopt, std::nullopt)},
      {"not finite", {"u", "p", "inf", "nan", 0, 0, {}, {}}, saved("u", "p", std::nullopt, std::nullopt)},
      {"no range check", {"u", "p", "123.5", "-400", 0, 0, {}, {}}, saved("u", "p", 123.5, -400.0)},
      {"user name trimmed, password kept",
       {" \t dl1abc \n", "  pass word  ", "", "", 0, 0, {}, {}}, saved("dl1abc", "  pass word  ", {}, {})},
      {"non-ASCII blanks around the name", {"\u00A0J\u00F6rg\u2003", "p\u00E4ss", "", "", 0, 0, {}, {}},
       saved("J\u00F6rg", "p\u00E4ss", {}, {})},
      {"cleared hotkey", {"u", "p", "", "", 0, 0, {}, {}}, saved("u", "p", {}, {}, 0, 0)},
      {"modifiers kept as a bit pattern", {"u", "p", "", "", 65535, 0xFFFF0000, {}, {}},
       saved("u", "p", {}, {}, 65535, 0xFFFF0000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(settingsFromForm(c.form), c.expected);
  }
  SettingsForm wsjtx{"u", "p", "", "", 0, 0, " 239.255.0.1:2237 ", "\t~/w.adi \n"};
  VOKSettings expected = saved("u", "p", {}, {});
  expected.wsjtxListen = "239.255.0.1:2237";
  expected.wsjtxLogFile = "~/w.adi";
  EXPECT_EQ(settingsFromForm(wsjtx), expected);
}

// A free source is on when it has what it needs; those already set keep their order.
TEST(SettingsFormTest, FreeSourcesFollowTheirFieldsInTheOrderRead) {
  const struct {
    const char* user;
    bool callook;
    std::vector<std::string> order;
    std::vector<std::string> expected;
  } cases[] = {
      {"", false, {"hamqth", "callook"}, {}},
      {" ok2cqr ", true, {}, {"hamqth", "callook"}},
      {"ok2cqr", true, {"callook", "hamqth"}, {"callook", "hamqth"}},
      {"ok2cqr", true, {"callook"}, {"callook", "hamqth"}},
      {"", true, {"hamqth", "callook"}, {"callook"}},
  };
  for (const auto& c : cases) {
    SettingsForm form;
    form.hamqthUsername = c.user;
    form.hamqthPassword = " pw ";
    form.callook = c.callook;
    form.sourceOrder = c.order;
    const VOKSettings settings = settingsFromForm(form);
    EXPECT_EQ(settings.fallbackSources, c.expected) << c.user << c.callook;
    EXPECT_EQ(settings.hamqthUsername, QString(c.user).trimmed().toStdString());
    EXPECT_EQ(settings.hamqthPassword, " pw ");
  }
}

TEST(SettingsFormTest, PositionsShowAsTheShortestTextThatReadsBack) {
  const struct {
    std::optional<double> value;
    const char* text;
  } cases[] = {
      {std::nullopt, ""},
      {51.05, "51.05"},
      {4.40, "4.4"},
      {51.0, "51.0"},
      {-4.0, "-4.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-33.868820, "-33.86882"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(positionText(c.value).toStdString(), c.text);
  }
}

TEST(SettingsFormTest, ShownPositionsSaveAsTheSameNumber) {
  for (const double value : {51.05, 4.4, -0.12, 1.0 / 3, 179.99999999999997, 1e-7, 12345678.0,
                             std::numeric_limits<double>::max()}) {
    SCOPED_TRACE(value);
    SettingsForm form;
    form.latitude = positionText(value);
    form.longitude = positionText(-value);
    const VOKSettings settings = settingsFromForm(form);
    EXPECT_EQ(settings.qthLat, value);
    EXPECT_EQ(settings.qthLon, -value);
  }
}

}  // namespace
}  // namespace vok::app
