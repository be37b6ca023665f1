/*
 * Pins how readURLRequest turns a vok URL into a URLRequest: plain or callback mode, the action,
 * the call, the refresh flag and the two callback targets, or no request at all. The Forms table
 * covers where the mode and action come from. The Items table covers how query items are chosen
 * and decoded. Smaller tests check refreshRequested, queryValue and isLookup directly.
 */
#include "urlscheme/url_request.h"

#include <gtest/gtest.h>

#include <optional>

#include "urlscheme/receiver.h"

namespace vok {

// Prints a request readably in failure messages. An absent optional shows as none, so it cannot be
// confused with an empty string. It is declared in vok, the namespace of URLRequest, so gtest
// finds it by argument lookup.
void PrintTo(const URLRequest& r, std::ostream* out) {
  const auto text = [](const std::optional<QString>& s) {
    return s ? '"' + s->toStdString() + '"' : std::string("none");
  };
  *out << (r.mode == URLMode::callback ? "callback " : "plain ") << r.action.toStdString()
       << " call=" << text(r.call) << " refresh=" << r.refresh << " x-success=" << text(r.xSuccess)
       << " x-error=" << text(r.xError);
}

namespace {

struct RequestCase {
  const char* url;
  std::optional<URLRequest> expected;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.url; }

// Expected plain request; both callback targets stay empty.
URLRequest plain(const char* action, std::optional<QString> call, bool refresh = false) {
  return {URLMode::plain, QString::fromUtf8(action), std::move(call), refresh, {}, {}};
}

// Expected callback request; refresh is false in every request this helper builds.
URLRequest callback(const char* action, std::optional<QString> call,
                    std::optional<QString> xSuccess = {}, std::optional<QString> xError = {}) {
  return {URLMode::callback, QString::fromUtf8(action), std::move(call), false,
          std::move(xSuccess), std::move(xError)};
}

class ReadURLRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ReadURLRequestTest, ReadsModeActionAndItems) {
  EXPECT_EQ(readURLRequest(QString::fromUtf8(GetParam().url)), GetParam().expected)
      << GetParam().url;
}

// In the plain form, the host, or else the path's first segment, is the action, with lookup used
// when both are empty; user info, port and further path are ignored and case is kept. Only the
// host x-callback-url in lower case selects the callback form, whose action is the first non-empty
// path segment, percent-decoded. x-error without "=" is absent, with "=" empty, and X-Success is
// not recognised. The scheme must be exactly vok.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReadURLRequestTest,
    ::testing::Values(
        RequestCase{"vok://lookup?call=N0CALL", plain("lookup", "N0CALL")},
        RequestCase{"vok://lookup/any/path?call=N0CALL", plain("lookup", "N0CALL")},
        RequestCase{"vok:?call=N0CALL", plain("lookup", "N0CALL")},
        RequestCase{"vok:lookup?call=N0CALL", plain("lookup", "N0CALL")},
        RequestCase{"vok:///?call=N0CALL", plain("lookup", "N0CALL")},
        RequestCase{"vok://someone@lookup:99?call=N0CALL", plain("lookup", "N0CALL")},
        RequestCase{"vok://refresh?call=N0CALL", plain("refresh", "N0CALL")},
        RequestCase{"vok://LOOKUP?call=N0CALL", plain("LOOKUP", "N0CALL")},
        RequestCase{"vok://X-Callback-URL/lookup?call=N0CALL", plain("X-Callback-URL", "N0CALL")},
        RequestCase{"vok://x-callback-url/lookup?call=N0CALL&x-success=app%3A%2F%2Fok%3Fa%3D1"
                    "&x-error=app://err",
                    callback("lookup", "N0CALL", "app://ok?a=1", "app://err")},
        RequestCase{"vok://x-callback-url?call=N0CALL", callback("lookup", "N0CALL")},
        RequestCase{"vok://x-callback-url/?call=N0CALL", callback("lookup", "N0CALL")},
        RequestCase{"vok://x-callback-url//lookup/more?call=N0CALL", callback("lookup", "N0CALL")},
        RequestCase{"vok://x-callback-url/refresh?call=N0CALL", callback("refresh", "N0CALL")},
        RequestCase{"vok://x-callback-url/Lookup?call=N0CALL", callback("Lookup", "N0CALL")},
        RequestCase{"vok://x-callback-url/look%2Fup?call=N0CALL", callback("look/up", "N0CALL")},
        RequestCase{"vok://x-callback-url/lookup?x-error&x-success=app:s",
                    callback("lookup", std::nullopt, "app:s")},
        RequestCase{"vok://x-callback-url/lookup?x-error=&x-success=app:s",
                    callback("lookup", std::nullopt, "app:s", "")},
        RequestCase{"vok://x-callback-url/lookup?X-Success=app:s", callback("lookup", std::nullopt)},
        RequestCase{"VOK://lookup?call=N0CALL", std::nullopt},
        RequestCase{"Vok:?call=N0CALL", std::nullopt},
        RequestCase{"https://lookup?call=N0CALL", std::nullopt},
        RequestCase{"lookup?call=N0CALL", std::nullopt},
        RequestCase{"", std::nullopt},
        // A stray "%" makes the whole URL unreadable rather than its escapes ambiguous.
        RequestCase{"vok://lookup?call=N0CALL&note=100%", std::nullopt}));

// The first item of a name decides, even when it has no "=" and so no value. A percent-escaped
// name is decoded before it is compared. "+" stays a plus, and a value may contain "=". Refresh is
// on only when the first refresh item reads 1 or true in any case; a bare refresh is off.
INSTANTIATE_TEST_SUITE_P(
    Items, ReadURLRequestTest,
    ::testing::Values(
        RequestCase{"vok://lookup?call=N0CALL&call=Q0TEST", plain("lookup", "N0CALL")},
        RequestCase{"vok://lookup?call&call=Q0TEST", plain("lookup", std::nullopt)},
        RequestCase{"vok://lookup?call=", plain("lookup", "")},
        RequestCase{"vok://lookup?Call=N0CALL", plain("lookup", std::nullopt)},
        RequestCase{"vok://lookup?%63all=N0CALL", plain("lookup", "N0CALL")},
        RequestCase{"vok://lookup?call=DL1ABC%2FP", plain("lookup", "DL1ABC/P")},
        RequestCase{"vok://lookup?call=a+b", plain("lookup", "a+b")},
        RequestCase{"vok://lookup?call=%3D%26%23%25%20%2B", plain("lookup", "=&#% +")},
        RequestCase{"vok://lookup?call=a=b", plain("lookup", "a=b")},
        RequestCase{"vok://lookup?call=J%C3%BCrgen", plain("lookup", QString::fromUtf8("Jürgen"))},
        RequestCase{"vok://lookup?call=N0CALL&refresh=1", plain("lookup", "N0CALL", true)},
        RequestCase{"vok://lookup?call=N0CALL&refresh=tRuE", plain("lookup", "N0CALL", true)},
        RequestCase{"vok://lookup?call=N0CALL&refresh=1&refresh=0", plain("lookup", "N0CALL", true)},
        RequestCase{"vok://lookup?call=N0CALL&refresh=0&refresh=1", plain("lookup", "N0CALL")},
        RequestCase{"vok://lookup?call=N0CALL&refresh", plain("lookup", "N0CALL")}));

// Only 1 and true, the latter in any letter case, count. Padding, other digits, longer or shorter
// words, a full-width letter, an absent value and a null QString all read as no.
TEST(RefreshRequestedTest, OnlyOneOrTrueInAnyCase) {
  for (const char* yes : {"1", "true", "TRUE", "True", "tRuE"}) {
    EXPECT_TRUE(refreshRequested(QString::fromUtf8(yes))) << yes;
  }
  for (const char* no : {"0", "", "yes", "on", "01", "1.0", " true", "true ", "truee", "tru",
                         "\xef\xbd\x94rue" /* fullwidth t */}) {
    EXPECT_FALSE(refreshRequested(QString::fromUtf8(no))) << no;
  }
  EXPECT_FALSE(refreshRequested(std::nullopt));
  EXPECT_FALSE(refreshRequested(QString()));
}

// The first item with exactly that name wins, case-sensitively. A null value gives nullopt rather
// than a later item of the same name, while an empty non-null value is returned as is. No items at
// all gives nullopt.
TEST(QueryValueTest, FirstItemOfExactlyThatNameAndOnlyWithAValue) {
  const QueryItems items{{"call", "A"}, {"CALL", "B"}, {"call", "C"}, {"bare", QString()},
                         {"bare", "late"}, {"empty", ""}};
  EXPECT_EQ(queryValue(items, "call"), QString("A"));
  EXPECT_EQ(queryValue(items, "CALL"), QString("B"));
  EXPECT_EQ(queryValue(items, "bare"), std::nullopt);
  EXPECT_EQ(queryValue(items, "empty"), QString(""));
  EXPECT_EQ(queryValue(items, "Call"), std::nullopt);
  EXPECT_EQ(queryValue({}, "call"), std::nullopt);
}

// A lookup needs the action lookup in lower case and a call that is present and non-empty; the
// mode plays no part.
TEST(URLRequestTest, IsALookupOnlyForTheActionLookupWithACall) {
  EXPECT_TRUE(plain("lookup", "N0CALL").isLookup());
  EXPECT_TRUE(callback("lookup", "N0CALL").isLookup());
  EXPECT_FALSE(plain("lookup", "").isLookup());
  EXPECT_FALSE(plain("lookup", std::nullopt).isLookup());
  EXPECT_FALSE(callback("LOOKUP", "N0CALL").isLookup());
  EXPECT_FALSE(callback("refresh", "N0CALL").isLookup());
}

}  // namespace
}  // namespace vok
