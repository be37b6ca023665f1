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

// Builds the settings a form should produce. Every other member keeps its default, and each case
// compares the whole struct, so it also checks that nothing else was filled in.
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
  // Form fields in order: user name, password, latitude, longitude, key code, modifier bits, then
  // the two WSJT-X texts. A decimal comma reads as a point and a W suffix makes the value
  // negative: "0.12 W" gives -0.12. The user name loses blanks, non-ASCII ones included, but the
  // password is never trimmed.
  const FormCase cases[] = {
      {"position as typed", {"dl1abc", "pw", "51.05", "4.40", 40, 0xC0000, {}, {}},
       saved("dl1abc", "pw", 51.05, 4.4, 40, 0xC0000)},
      {"blanks around a position", {"u", "p", " 51.05 ", "\t-4.4\n", 0, 0, {}, {}},
       saved("u", "p", 51.05, -4.4)},
      {"decimal comma and hemisphere", {"u", "p", "51,05 N", "0.12 W", 0, 0, {}, {}},
       saved("u", "p", 51.05, -0.12)},
      {"empty and blank", {"u", "p", "", "   ", 0, 0, {}, {}}, saved("u", "p", std::nullopt, std::nullopt)},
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
  // The UDP address and log path are trimmed like the user name, and the leading ~ is kept as
  // typed.
  SettingsForm wsjtx{"u", "p", "", "", 0, 0, " 239.255.0.1:2237 ", "\t~/w.adi \n"};
  VOKSettings expected = saved("u", "p", {}, {});
  expected.wsjtxListen = "239.255.0.1:2237";
  expected.wsjtxLogFile = "~/w.adi";
  EXPECT_EQ(settingsFromForm(wsjtx), expected);
}

// The saved position is never lost on a typo: a text that does not read is refused with its
// field and reason, and only two empty fields remove the position.
TEST(SettingsFormTest, PositionFieldsReadOrSayWhichFieldIsWrong) {
  using F = PositionField;
  // A locator that reads overrides both typed numbers, even a latitude that does not read: JO31
  // gives 51.5, 7.0. A hemisphere letter on the wrong axis, a latitude of 95, a three-character
  // locator or an invalid one each name their own field.
  const struct {
    const char* lat;
    const char* lon;
    const char* locator;
    std::optional<double> wantLat;
    std::optional<double> wantLon;
    std::optional<PositionField> bad;
  } cases[] = {
      {"51,05", "4,40", "", 51.05, 4.4, {}},
      {"N 51.05", "E 4.4", "", 51.05, 4.4, {}},
      {"", "", "JO31", 51.5, 7.0, {}},
      {"10", "20", " jo31 ", 51.5, 7.0, {}},  // the locator wins
      {"garbage", "", "JO31", 51.5, 7.0, {}},
      {"", "", "", {}, {}, {}},
      {"  ", "\t", "", {}, {}, {}},
      {"garbage", "4.4", "", {}, {}, F::latitude},
      {"51.05", "", "", {}, {}, F::longitude},  // half a position
      {"", "4.4", "", {}, {}, F::latitude},
      {"51.05", "4.4 N", "", {}, {}, F::longitude},
      {"95", "4.4", "", {}, {}, F::latitude},
      {"51.05", "4.4", "JO3", {}, {}, F::locator},
      {"51.05", "4.4", "XX99", {}, {}, F::locator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lat) + " | " + c.lon + " | " + c.locator);
    SettingsForm form{"u", "p", c.lat, c.lon, 0, 0, {}, {}};
    form.locator = c.locator;
    const PositionReading reading = readPosition(form);
    EXPECT_EQ(reading.badField, c.bad);
    // why is non-empty exactly when a field is named as bad.
    EXPECT_EQ(reading.why.isEmpty(), !c.bad) << reading.why.toStdString();
    // On any refusal both coordinates come back empty, so half a position is never returned.
    EXPECT_EQ(reading.lat, c.wantLat);
    EXPECT_EQ(reading.lon, c.wantLon);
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
  // Empty for nullopt; the sign of -0.0 is kept; whole numbers gain .0; very large or very small
  // values such as 1e21 and the smallest subnormal 5e-324 use exponent form.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(positionText(c.value).toStdString(), c.text);
  }
}

TEST(SettingsFormTest, ShownPositionsSaveAsTheSameNumber) {
  // Each value printed by positionText and read back by settingsFromForm must compare exactly
  // equal. This covers all the digits of 1/3, a value just below 90 and the smallest subnormal, on
  // both signs.
  for (const double value : {51.05, 4.4, -0.12, 1.0 / 3, 89.99999999999999, 1e-7, 5e-324}) {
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
// A free source is on when it has what it needs; those already set keep their order.
TEST(SettingsFormTest, FreeSourcesFollowTheirFieldsInTheOrderRead) {
  // hamqth is on when its trimmed user name is non-empty and callook when its box is ticked. A
  // saved order is kept, newly enabled sources are appended, disabled ones drop out, and with no
  // saved order the result is hamqth, then callook.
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
    // The HamQTH user name is trimmed, but its password, like the VOK one, keeps its blanks.
    EXPECT_EQ(settings.hamqthUsername, QString(c.user).trimmed().toStdString());
    EXPECT_EQ(settings.hamqthPassword, " pw ");
  }
}

}  // namespace vok::app
