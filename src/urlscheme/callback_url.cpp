/*
 * Builds the answer to an x-callback-url request. The three parameter builders turn a lookup
 * response, or a bad request, into ordered name and value pairs, with "ok" always first.
 * callbackURL then checks the caller's target with callbackTarget and appends the pairs,
 * percent-encoded, after the target's own query.
 */
#include "urlscheme/callback_url.h"

#include <variant>

#include <QByteArray>

#include "urlscheme/callback_target.h"

namespace vok {

namespace {

QByteArray encoded(const std::string& text) {
  // Everything but the unreserved characters, so that a space is "%20" and "+" is "%2B".
  return QByteArray::fromStdString(text).toPercentEncoding();
}

}  // namespace

CallbackParams successParameters(const LookupResponse& response) {
  // Missing optional fields become "", "0" or a fetchedAt of 0, so every success carries the same
  // seven items, followed by "bearing" when there is one.
  CallbackParams params{
      {"ok", "1"},
      {"call", response.call},
      {"input", response.input},
      {"source", response.source.value_or("")},
      {"cached", response.cached.value_or(false) ? "1" : "0"},
      {"fetchedAt", std::to_string(response.fetchedAt.value_or(0))},
      {"json", response.jsonText()},
  };
  if (response.bearing) params.emplace_back("bearing", response.bearing->label);
  return params;
}

CallbackParams failureParameters(const LookupResponse& response) {
  return {
      {"ok", "0"},
      {"input", response.input},
      {"errorCode", std::string(rawValue(response.error.value_or(VOKErrorCode::internalErr)))},
      {"errorMessage", response.message.value_or("")},
  };
}

CallbackParams badActionParameters() {
  return {{"ok", "0"}, {"errorCode", "bad_request"}, {"errorMessage", "missing or unknown action"}};
}

std::optional<QUrl> callbackURL(const QString& target, const CallbackParams& params,
                                std::string* refusal) {
  QUrl url(target, QUrl::StrictMode);
  const auto whom = callbackTarget(url);
  if (const auto* refused = std::get_if<CallbackRefusal>(&whom)) {
    if (refusal) *refusal = refused->reason;
    return std::nullopt;
  }

  // The target's own query stays encoded as written: "a=1" becomes "a=1&ok=1&…". A target query
  // that already ends in "&" gets no second one.
  QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
  for (const auto& [name, value] : params) {
    if (!query.isEmpty() && !query.endsWith('&')) query.append('&');
    query.append(encoded(name)).append('=').append(encoded(value));
  }
  // The query is pure ASCII after encoding, so the Latin-1 conversion is exact. An invalid result
  // returns nothing and leaves refusal empty.
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

}  // namespace vok
