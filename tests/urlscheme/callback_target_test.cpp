/*
 * Checks, case by case, that callbackTarget reduces a callback URL to the receiver the user is
 * asked about, or refuses it with a fixed reason. Each row first goes through callbackURL with one
 * item appended. A refused row must be refused there with the same reason, and callbackTarget on
 * the raw URL must give a CallbackRefusal carrying that reason too. An accepted row runs
 * callbackTarget on the built URL, so the target is read from a URL that already carries a query.
 */
#include "urlscheme/callback_target.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "urlscheme/callback_url.h"

namespace vok {
namespace {

// One row: the URL as text, the receiver expected for it, and, when target is null, the reason
// both functions must report.
struct ReceiverCase {
  const char* url;
  const char* target;  // nullptr: refused
  const char* refusal = "";
};

// Lets gtest name a failing row by its URL instead of dumping the struct's bytes.
void PrintTo(const ReceiverCase& c, std::ostream* out) { *out << c.url; }

class CallbackReceiverTest : public ::testing::TestWithParam<ReceiverCase> {};

// What the user is asked about, and what is stored once allowed, must name the receiver and no
// more: one answer covers a site's pages and a program's URLs, never a different host.
TEST_P(CallbackReceiverTest, NamesTheReceiverOrRefusesIt) {
  const auto& c = GetParam();
  std::string refusal;
  // One item is appended, so the accepted branch reads the target of a URL whose query has already
  // been extended.
  const auto url = callbackURL(QString::fromUtf8(c.url), {{"ok", "1"}}, &refusal);
  if (!c.target) {
    // The message is only streamed when the expectation fails, that is when url holds a value, so
    // the dereference is reached only then.
    EXPECT_FALSE(url) << url->toEncoded().toStdString();
    EXPECT_EQ(refusal, c.refusal);
    // The raw URL is refused directly as well, so the reason cannot depend on callbackURL alone.
    const auto direct = callbackTarget(QUrl(QString::fromUtf8(c.url)));
    ASSERT_TRUE(std::holds_alternative<CallbackRefusal>(direct));
    EXPECT_EQ(std::get<CallbackRefusal>(direct).reason, c.refusal);
    return;
  }
  ASSERT_TRUE(url) << refusal;
  const auto target = callbackTarget(*url);
  // The message is built only when the variant does not hold a string, so the get of
  // CallbackRefusal matches what it holds.
  ASSERT_TRUE(std::holds_alternative<std::string>(target)) << std::get<CallbackRefusal>(target).reason;
  EXPECT_EQ(std::get<std::string>(target), c.target);
}

// Scheme and host are lowercased; path, query, fragment and user info are dropped; a port stays
// only when it is not the scheme's default (443 stays on http); a URL without an authority reduces
// to its scheme and a colon; a non-ASCII host is expected in its xn-- form.
INSTANTIATE_TEST_SUITE_P(
    Table, CallbackReceiverTest,
    ::testing::Values(
        ReceiverCase{"myapp://done?x=1", "myapp:"},
        ReceiverCase{"MyApp:done", "myapp:"},
        ReceiverCase{"mailto:op@example.org", "mailto:"},
        ReceiverCase{"https://Example.ORG/path?q=1#frag", "https://example.org"},
        ReceiverCase{"https://example.org:443/", "https://example.org"},
        ReceiverCase{"http://example.org:80/", "http://example.org"},
        ReceiverCase{"http://example.org:443/", "http://example.org:443"},
        ReceiverCase{"https://example.org:8443/", "https://example.org:8443"},
        ReceiverCase{"https://user:pw@example.org/", "https://example.org"},
        ReceiverCase{"https://[::1]:8080/cb", "https://[::1]:8080"},
        ReceiverCase{"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example"},
        ReceiverCase{"https:///nohost", nullptr, "a web URL without a host"},
        ReceiverCase{"vok://x-callback-url/lookup?call=N0CALL", nullptr, "a vok URL"},
        ReceiverCase{"VOK:lookup", nullptr, "a vok URL"},
        ReceiverCase{"file:///etc/passwd", nullptr, "a file URL"},
        ReceiverCase{"data:text/html,%3Cscript%3E1%3C/script%3E", nullptr, "a data URL"},
        ReceiverCase{"javascript:alert(1)", nullptr, "a javascript URL"},
        ReceiverCase{"JavaScript:alert(1)", nullptr, "a javascript URL"},
        ReceiverCase{"vbscript:msgbox", nullptr, "a vbscript URL"},
        ReceiverCase{"about:blank", nullptr, "an about URL"},
        ReceiverCase{"/etc/passwd", nullptr, "not a valid absolute URL"},
        ReceiverCase{"//example.org/x", nullptr, "not a valid absolute URL"}));

}  // namespace
}  // namespace vok
