#pragma once
// What a URL of the "vok" scheme asks for: mode, action and the query items that matter.

#include <optional>

#include <QList>
#include <QPair>
#include <QString>

namespace vok {

enum class URLMode { plain, callback };

// Percent-decoded name and value; a null value stands for an item without "=".
using QueryItems = QList<QPair<QString, QString>>;

struct URLRequest {
  URLMode mode = URLMode::plain;
  QString action;
  std::optional<QString> call;
  bool refresh = false;
  std::optional<QString> xSuccess;
  std::optional<QString> xError;

  // Action "lookup" with a non-empty "call".
  bool isLookup() const;
  bool operator==(const URLRequest&) const = default;
};

// Nothing when the text does not parse as a URL or its scheme is not exactly "vok".
std::optional<URLRequest> readURLRequest(const QString& text);

// The value of the first item named exactly `name`; nothing when there is none or it has no value.
std::optional<QString> queryValue(const QueryItems& items, const QString& name);

// "1", or "true" in any letter case.
bool refreshRequested(const std::optional<QString>& value);

}  // namespace vok
