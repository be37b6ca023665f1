/*
 * Checks decoding and encoding of the settings JSON. Decoding rejects a whole file when a core
 * member has the wrong type or range, and reports why. Optional extras with a bad value fall back
 * to their defaults, and unknown members are ignored. Encoding writes sorted, one member per line,
 * and never writes a password. It omits absent or default values and fails on values JSON cannot
 * hold. Round trips compare whole VOKSettings values.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace vok {
namespace {

// Builds settings with every other member at its default and an empty password.
VOKSettings make(std::string user, int key, std::uint32_t mods, std::optional<double> lat = {},
                 std::optional<double> lon = {}, std::string password = "") {
  VOKSettings s;
  s.username = std::move(user);
  s.password = std::move(password);
  s.qthLat = lat;
  s.qthLon = lon;
  s.hotkeyKeyCode = key;
  s.hotkeyModifiers = mods;
  return s;
}

TEST(DecodeSettings, AcceptedFiles) {
  // Unknown members such as "theme" are ignored. A hotkey needs both members, otherwise key and
  // modifiers are 0. Integral values in any notation count, so 40.0 gives 40 and 2.5e1 gives 25.
  // Negative modifiers keep their 32-bit pattern: -5 becomes 2^32 − 5 = 0xfffffffb. A key code
  // outside 0..65535 zeroes only the key and keeps the modifiers.
  const struct {
    const char* json;
    VOKSettings expected;
  } cases[] = {
      {R"({"username":"dl1abc","hotkeyKeyCode":40,"hotkeyModifiers":1179648})",
       make("dl1abc", 40, 1179648)},
      {R"({"hotkeyKeyCode":0,"hotkeyModifiers":0,"qthLat":51.05,"qthLon":-13.74,"username":"Jörg",
           "password":"legacy","theme":"dark","extra":[1,2]})",
       make("Jörg", 0, 0, 51.05, -13.74, "legacy")},
      // Written by hand: account and position only, or a hotkey member alone, is no hotkey.
      {R"({"username":"u","password":"p","qthLat":51.05,"qthLon":4.4})",
       make("u", 0, 0, 51.05, 4.4, "p")},
      {R"({"username":"u","hotkeyModifiers":2})", make("u", 0, 0)},
      {R"({"username":"u","hotkeyKeyCode":1})", make("u", 0, 0)},
      {R"({"hotkeyKeyCode":1,"hotkeyModifiers":2})", make("", 1, 2)},
      // Only one coordinate: kept as it is (no bearing later on).
      {R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2,"qthLat":10})", make("u", 1, 2, 10.0)},
      {R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2,"qthLat":null,"qthLon":null})",
       make("u", 1, 2)},
      // Whole numbers in other notations are integers.
      {R"({"username":"u","hotkeyKeyCode":40.0,"hotkeyModifiers":2.5e1})", make("u", 40, 25)},
      {R"({"username":"u","hotkeyKeyCode":4e1,"hotkeyModifiers":2147483647})", make("u", 40, 2147483647)},
      // Modifiers are a 32-bit pattern: the top bit set is no reason to drop the file.
      {R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2147483648})", make("u", 1, 0x80000000u)},
      {R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":4294967295})", make("u", 1, 0xffffffffu)},
      {R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":4294967295.0})", make("u", 1, 0xffffffffu)},
      {R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":3.5e9})", make("u", 1, 3500000000u)},
      // Written as a signed int by older versions: the same bits.
      {R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":-5})", make("u", 1, 0xfffffffbu)},
      {R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":-2147483648})", make("u", 1, 0x80000000u)},
      // Key codes outside 0..65535, however large, mean "no hotkey".
      {R"({"username":"u","hotkeyKeyCode":65535,"hotkeyModifiers":1})", make("u", 65535, 1)},
      {R"({"username":"u","hotkeyKeyCode":65536,"hotkeyModifiers":1})", make("u", 0, 1)},
      {R"({"username":"u","hotkeyKeyCode":-1,"hotkeyModifiers":1})", make("u", 0, 1)},
      {R"({"username":"u","hotkeyKeyCode":4294967336,"hotkeyModifiers":1})", make("u", 0, 1)},
      {R"({"username":"u","hotkeyKeyCode":18446744073709551615,"hotkeyModifiers":1})", make("u", 0, 1)},
      {R"({"username":"u","hotkeyKeyCode":99999999999999999999999,"hotkeyModifiers":1})", make("u", 0, 1)},
      {R"({"username":"u","hotkeyKeyCode":-1e300,"hotkeyModifiers":1})", make("u", 0, 1)},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeSettings(c.json);
    // ASSERT stops at the first undecodable case, before *decoded would be read.
    ASSERT_TRUE(decoded.has_value()) << c.json;
    EXPECT_EQ(*decoded, c.expected) << c.json;
  }
}

TEST(DecodeSettings, RejectedFilesAsAWhole) {
  // Null is refused for username, password and hotkeyKeyCode but accepted for the coordinates.
  // Modifiers must fit 32 bits either way: 4294967296 is 2^32 and -2147483649 is one below the
  // signed minimum. 1e400 overflows a double.
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"("username")",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2)",  // truncated
      R"({"username":null,"hotkeyKeyCode":1,"hotkeyModifiers":2})",
      R"({"username":7,"hotkeyKeyCode":1,"hotkeyModifiers":2})",
      R"({"username":"u","hotkeyKeyCode":"40","hotkeyModifiers":2})",
      R"({"username":"u","hotkeyKeyCode":null,"hotkeyModifiers":2})",
      R"({"username":"u","hotkeyKeyCode":40.5,"hotkeyModifiers":2})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":true})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":0.5})",
      // Beyond 32 bits, signed or unsigned, whatever the notation.
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":4294967296})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":4294967296.0})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":-2147483649})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":18446744073709551615})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":-9223372036854775808})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":1e30})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":4294967295.5})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2,"password":5})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2,"password":null})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2,"qthLat":"51.05"})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2,"qthLon":[1]})",
      R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2,"qthLat":1e400})",
      "{\"username\":\"\xff\",\"hotkeyKeyCode\":1,\"hotkeyModifiers\":2}",  // invalid UTF-8
  };
  for (const char* json : cases) EXPECT_FALSE(decodeSettings(json).has_value()) << json;
}

// The reason goes to the user as "config.json: <why>": it names the line or the member.
TEST(DecodeSettings, SaysWhyAFileIsRefused) {
  const struct {
    const char* json;
    const char* why;
  } cases[] = {
      {"{\n  \"username\": \"u\",\n  \"qthLat\": 51,05\n}", "not JSON at line 3"},
      {"", "not JSON at line 1"},
      {"[1]", "not a JSON object"},
      {R"({"username":7})", "\"username\" is not a string"},
      {R"({"hotkeyKeyCode":"40","hotkeyModifiers":2})", "\"hotkeyKeyCode\" is not a whole number"},
      {R"({"hotkeyKeyCode":1,"hotkeyModifiers":4294967296})",
       "\"hotkeyModifiers\" is not a whole number of 32 bits"},
      {R"({"qthLon":"4.4"})", "\"qthLon\" is not a number"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(decodeSettings(c.json, &why).has_value()) << c.json;
    EXPECT_EQ(why, c.why) << c.json;
  }
}

// The rotator members and the distance unit are optional extras: one of the wrong type costs only itself.
TEST(DecodeSettings, RotatorMembers) {
  const std::string base = R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2)";
  const struct {
    const char* members;
    std::string rotator;
    double threshold;
    bool follow;
    // Defaults: no rotator, threshold 2, no following, "km". A non-bool follow flag, an unknown
    // unit such as "miles", a negative threshold or null each fall back to the default while the
    // file is still accepted.
    std::string unit = "km";
  } cases[] = {
      {"", "", 2, false},
      {R"(,"rotator":"127.0.0.1:4533","rotatorThreshold":0.5,"rotatorFollowWsjtx":true,"distanceUnit":"mi")",
       "127.0.0.1:4533", 0.5, true, "mi"},
      {R"(,"rotator":4533,"rotatorThreshold":"5","rotatorFollowWsjtx":1,"distanceUnit":"miles")", "", 2, false},
      {R"(,"rotator":null,"rotatorThreshold":-1,"distanceUnit":1)", "", 2, false},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeSettings(base + c.members + "}");
    ASSERT_TRUE(decoded.has_value()) << c.members;
    EXPECT_EQ(decoded->username, "u");
    EXPECT_EQ(decoded->rotator, c.rotator) << c.members;
    EXPECT_EQ(decoded->rotatorThreshold, c.threshold) << c.members;
    EXPECT_EQ(decoded->rotatorFollowWsjtx, c.follow) << c.members;
    EXPECT_EQ(decoded->distanceUnit, c.unit) << c.members;
  }
}

// The quota of automatic lookups: whole numbers within 0..100000, anything else its default.
TEST(DecodeSettings, AutoLookupLimits) {
  const std::string base = R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2)";
  const struct {
    const char* members;
    int perMinute;
    int perDay;
  } cases[] = {
      {"", 30, 1000},
      {R"(,"autoLookupsPerMinute":0,"autoLookupsPerDay":100000)", 0, 100000},
      {R"(,"autoLookupsPerMinute":5.0,"autoLookupsPerDay":2e3)", 5, 2000},
      {R"(,"autoLookupsPerMinute":-1,"autoLookupsPerDay":100001)", 30, 1000},
      {R"(,"autoLookupsPerMinute":"5","autoLookupsPerDay":1.5)", 30, 1000},
      {R"(,"autoLookupsPerMinute":null,"autoLookupsPerDay":1e300)", 30, 1000},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeSettings(base + c.members + "}");
    ASSERT_TRUE(decoded.has_value()) << c.members;
    EXPECT_EQ(decoded->autoLookupsPerMinute, c.perMinute) << c.members;
    EXPECT_EQ(decoded->autoLookupsPerDay, c.perDay) << c.members;
  }
  VOKSettings s = make("u", 1, 2);
  // Default quotas are not written, while 0 per minute differs from the default and must
  // round-trip.
  EXPECT_EQ(encodeSettings(s)->find("autoLookups"), std::string::npos);
  s.autoLookupsPerMinute = 0;
  s.autoLookupsPerDay = 50;
  EXPECT_EQ(decodeSettings(*encodeSettings(s)), s);
}

TEST(EncodeSettings, RotatorMembersOnlyAwayFromTheirDefaults) {
  VOKSettings s = make("u", 1, 2);
  // The substring "rotator" also covers rotatorThreshold and rotatorFollowWsjtx, so none of the
  // three is written at defaults.
  EXPECT_EQ(encodeSettings(s)->find("rotator"), std::string::npos);
  s.rotator = "shack-pi:4533";
  s.rotatorThreshold = 5;
  s.rotatorFollowWsjtx = true;
  s.distanceUnit = "mi";
  const auto text = encodeSettings(s);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(decodeSettings(*text), s);
}

TEST(EncodeSettings, SortedPrettyAndWithoutPassword) {
  const VOKSettings s = make("dl1abc/p", 40, 1179648, 51.05, -0.1234567890123, "s3cret");
  const auto text = encodeSettings(s);
  ASSERT_TRUE(text.has_value());
  // Neither the value nor the member name may appear.
  EXPECT_EQ(text->find("s3cret"), std::string::npos);
  EXPECT_EQ(text->find("password"), std::string::npos);

  // One member per line, in key order.
  size_t last = 0;
  for (const char* key : {"hotkeyKeyCode", "hotkeyModifiers", "qthLat", "qthLon", "username"}) {
    const size_t at = text->find(std::string("\"") + key + "\"");
    ASSERT_NE(at, std::string::npos) << key;
    // Each key is found after the previous one, so the members come out sorted.
    EXPECT_GT(at, last) << key;
    last = at;
  }
  // Seven line ends: the opening brace line, five member lines and the closing brace line.
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 7);

  // Reads back equal, doubles included, apart from the password.
  VOKSettings expected = s;
  // The decoded password is empty because it was never written; the long fraction checks that
  // doubles read back exactly.
  expected.password.clear();
  EXPECT_EQ(decodeSettings(*text), expected);
  // Reparsing with a standard JSON reader shows the slash in the name survives any escaping.
  EXPECT_EQ(nlohmann::json::parse(*text)["username"], "dl1abc/p");
}

TEST(EncodeSettings, ModifiersAreWrittenUnsignedAndReadBack) {
  for (const std::uint32_t mods : {0u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
    const auto text = encodeSettings(make("u", 1, mods));
    ASSERT_TRUE(text.has_value());
    // Written unsigned, so 0x80000000 appears as 2147483648 and not as -2147483648; the value is
    // widened to int64 for the comparison.
    EXPECT_EQ(nlohmann::json::parse(*text)["hotkeyModifiers"].get<std::int64_t>(), std::int64_t{mods});
    EXPECT_EQ(decodeSettings(*text), make("u", 1, mods)) << *text;
  }
}

TEST(EncodeSettings, AbsentPositionIsLeftOut) {
  const auto text = encodeSettings(make("u", 0, 0, std::nullopt, 8.5));
  ASSERT_TRUE(text.has_value());
  const auto doc = nlohmann::json::parse(*text);
  EXPECT_FALSE(doc.contains("qthLat"));
  EXPECT_EQ(doc["qthLon"], 8.5);
  // Four members: username, the two hotkey members and qthLon.
  EXPECT_EQ(doc.size(), 4u);

  const auto none = nlohmann::json::parse(encodeSettings(make("u", 0, 0)).value());
  EXPECT_FALSE(none.contains("qthLat"));
  EXPECT_FALSE(none.contains("qthLon"));
}

TEST(SettingsFile, WsjtxMembersRoundTripAndStayOutWhenEmpty) {
  VOKSettings s = make("u", 0, 0);
  s.wsjtxListen = "239.255.0.1:2237";
  s.wsjtxLogFile = "~/logs/wsjtx-vok.adi";
  const auto text = encodeSettings(s);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(decodeSettings(*text), s);
  const auto plain = nlohmann::json::parse(encodeSettings(make("u", 0, 0)).value());
  EXPECT_FALSE(plain.contains("wsjtxListen"));
  EXPECT_FALSE(plain.contains("wsjtxLogFile"));

  // A null WSJT-X member counts as absent, but a wrong type rejects the whole file, unlike the
  // rotator members.
  EXPECT_EQ(decodeSettings(R"({"username":"u","hotkeyKeyCode":0,"hotkeyModifiers":0,"wsjtxListen":null})"),
            make("u", 0, 0));
  EXPECT_FALSE(decodeSettings(R"({"username":"u","hotkeyKeyCode":0,"hotkeyModifiers":0,"wsjtxLogFile":1})"));
}

TEST(EncodeSettings, UnencodableValuesFail) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Infinity and NaN have no JSON form and a name that is not valid UTF-8 cannot be written, so
  // encoding gives nothing.
  EXPECT_FALSE(encodeSettings(make("u", 0, 0, inf, 1.0)));
  EXPECT_FALSE(encodeSettings(make("u", 0, 0, 1.0, nan)));
  EXPECT_FALSE(encodeSettings(make("bad\xc3", 0, 0)));
}

}  // namespace
// The free sources: known names in the user's order, the rest passed over without
// costing the file; the HamQTH password never reaches it.
TEST(SettingsFile, FreeSourceMembers) {
  const std::string base = R"({"username":"u","hotkeyKeyCode":1,"hotkeyModifiers":2)";
  const struct {
    const char* members;
    std::vector<std::string> sources;
    const char* hamqthUser;
  } cases[] = {
      {"", {}, ""},
      {R"(,"fallbackSources":["callook","hamqth"],"hamqthUsername":"ok2cqr")", {"callook", "hamqth"}, "ok2cqr"},
      {R"(,"fallbackSources":["nosuch",1,"hamqth","hamqth",null],"hamqthUsername":5)", {"hamqth"}, ""},
      {R"(,"fallbackSources":"hamqth")", {}, ""},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeSettings(base + c.members + "}");
    ASSERT_TRUE(decoded.has_value()) << c.members;
    EXPECT_EQ(decoded->fallbackSources, c.sources) << c.members;
    EXPECT_EQ(decoded->hamqthUsername, c.hamqthUser) << c.members;
  }
  VOKSettings s = make("u", 1, 2);
  // An empty source list is not written.
  EXPECT_EQ(encodeSettings(s)->find("fallbackSources"), std::string::npos);
  s.fallbackSources = {"hamqth", "callook"};
  s.hamqthUsername = "ok2cqr";
  s.hamqthPassword = "secret-hq";
  const auto text = encodeSettings(s);
  ASSERT_TRUE(text.has_value());
  // The HamQTH password is never written, so it is cleared before comparing the decoded copy.
  EXPECT_EQ(text->find("secret-hq"), std::string::npos);
  s.hamqthPassword.clear();
  EXPECT_EQ(decodeSettings(*text), s);
}

}  // namespace vok
