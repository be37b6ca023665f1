/*
 * Parses "vok:" URL text into a URLRequest. The mode comes from the host exactly as written. The
 * action comes from that host, or from the first path segment under "x-callback-url". The call,
 * refresh, x-success and x-error values are read from the decoded query. queryValue and
 * refreshRequested interpret single query items, and isLookup tells whether the request should run
 * a lookup.
 */
#include "urlscheme/url_request.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace vok {

namespace {

const QString kCallbackHost = QStringLiteral("x-callback-url");
const QString kLookup = QStringLiteral("lookup");

// QUrl lower-cases the host, but host names are compared with their letter case.
QString hostAsWritten(const QString& text) {
  const QLatin1String prefix("vok://");
  if (!text.startsWith(prefix)) return {};
  QString authority = text.mid(prefix.size());
  for (qsizetype i = 0; i < authority.size(); ++i) {
    const QChar c = authority[i];
    if (c == u'/' || c == u'?' || c == u'#') {
      authority.truncate(i);
      break;
    }
  }
  const qsizetype at = authority.lastIndexOf(u'@');
  if (at >= 0) authority.remove(0, at + 1);
  const qsizetype bracket = authority.lastIndexOf(u']');
  const qsizetype colon = authority.lastIndexOf(u':');
  // A colon counts as the port separator only after the last "]", so a bracketed IPv6 host keeps
  // its colons.
  if (colon > bracket) authority.truncate(colon);
  return authority;
}

QString firstPathSegment(const QUrl& url) {
  // Split before decoding, so an encoded "/" stays inside its segment.
  const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
  if (segments.isEmpty()) return {};
  return QUrl::fromPercentEncoding(segments.front().toUtf8());
}

}  // namespace

bool URLRequest::isLookup() const { return action == kLookup && call && !call->isEmpty(); }

std::optional<QString> queryValue(const QueryItems& items, const QString& name) {
  for (const auto& [itemName, value] : items) {
    if (itemName != name) continue;
    // An item without "=" counts as absent and ends the search; a later item with the same name is
    // not looked at.
    if (value.isNull()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

bool refreshRequested(const std::optional<QString>& value) {
  if (!value) return false;
  if (*value == QLatin1String("1")) return true;
  // ASCII only: no Unicode case folding may turn another letter into one of these.
  if (value->size() != 4) return false;
  QString lower;
  for (const QChar c : *value) {
    // Any non-ASCII character rejects the value outright.
    if (c.unicode() > 0x7f) return false;
    lower.append(c.toLower());
  }
  return lower == QLatin1String("true");
}

std::optional<URLRequest> readURLRequest(const QString& text) {
  // Strict, as a stray "%" would otherwise change how every other escape reads.
  const QUrl url(text, QUrl::StrictMode);
  // QUrl lower-cases the scheme, so this check on the raw text is what turns away "VOK:" and
  // similar spellings.
  if (!url.isValid() || !text.startsWith(QLatin1String("vok:"))) return std::nullopt;

  URLRequest request;
  // With no host, as in "vok:?call=K1", the request is plain and its action is lookup.
  const QString host = url.host().isEmpty() ? QString() : hostAsWritten(text);
  if (host == kCallbackHost) {
    request.mode = URLMode::callback;
    request.action = firstPathSegment(url);
    if (request.action.isEmpty()) request.action = kLookup;
  } else {
    request.mode = URLMode::plain;
    request.action = host.isEmpty() ? kLookup : host;
  }

  const QueryItems items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  request.call = queryValue(items, QStringLiteral("call"));
  request.refresh = refreshRequested(queryValue(items, QStringLiteral("refresh")));
  request.xSuccess = queryValue(items, QStringLiteral("x-success"));
  request.xError = queryValue(items, QStringLiteral("x-error"));
  return request;
}

}  // namespace vok
