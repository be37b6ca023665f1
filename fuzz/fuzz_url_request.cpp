// One URL text through readURLRequest, and its x-success value through callbackURL with the
// whole input as a parameter. A request is read the same way twice; a callback that is built
// reaches the same receiver as the value it was built from, is never of a scheme VOK refuses,
// and hands a receiver that splits at "&" and "=" and percent-decodes its items unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <QString>
#include <QUrl>

#include "check.h"
#include "urlscheme/callback_target.h"
#include "urlscheme/callback_url.h"
#include "urlscheme/receiver.h"
#include "urlscheme/url_request.h"

namespace {

void checkTarget(const std::string& target, const QUrl& url) {
  const std::string scheme = url.scheme().toStdString();
  for (const char* never : {"vok", "file", "data", "javascript", "vbscript", "about"}) {
    VOK_CHECK(scheme != never);
  }
  if (scheme != "http" && scheme != "https") {
    VOK_CHECK_TEXT_EQ(target, scheme + ":");
    return;
  }
  const std::string prefix = scheme + "://";
  VOK_CHECK(target.rfind(prefix, 0) == 0 && target.size() > prefix.size());
  const std::string rest = target.substr(prefix.size());
  // Host and port only, in lower case: nothing a path, a user or a query could add.
  VOK_CHECK(rest.find_first_of("/?#@ ") == std::string::npos);
  for (const char c : rest) VOK_CHECK(c < 'A' || c > 'Z');
}

void checkCallback(const QString& value, const std::string& input) {
  const vok::CallbackParams params{{"ok", "0"}, {"input", input}};
  std::string refusal;
  const auto url = vok::callbackURL(value, params, &refusal);
  const auto original = vok::callbackTarget(QUrl(value, QUrl::StrictMode));
  if (!url) {
    if (!refusal.empty()) VOK_CHECK(std::holds_alternative<vok::CallbackRefusal>(original));
    return;
  }
  const auto built = vok::callbackTarget(*url);
  VOK_CHECK(std::holds_alternative<std::string>(built));
  VOK_CHECK(std::holds_alternative<std::string>(original));
  VOK_CHECK_TEXT_EQ(std::get<std::string>(built), std::get<std::string>(original));
  checkTarget(std::get<std::string>(built), *url);

  const vok::test::Items items = vok::test::receivedItems(*url);
  VOK_CHECK(items.size() >= 2);
  VOK_CHECK_TEXT_EQ(items[items.size() - 2].second, "0");
  VOK_CHECK_TEXT_EQ(items.back().first, "input");
  VOK_CHECK_TEXT_EQ(items.back().second, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto request = vok::readURLRequest(text);
  VOK_CHECK(vok::readURLRequest(text) == request);
  if (request) {
    VOK_CHECK(text.startsWith(QLatin1String("vok:")));
    VOK_CHECK(request->isLookup() == (request->action == QLatin1String("lookup") && request->call &&
                                      !request->call->isEmpty()));
    if (request->xSuccess) checkCallback(*request->xSuccess, text.toStdString());
  }
  // The whole text as a callback value too: most inputs are no vok URL.
  checkCallback(text, request && request->call ? request->call->toStdString() : std::string());
  return 0;
}
