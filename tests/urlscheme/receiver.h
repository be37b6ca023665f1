#pragma once
// A callback's receiver as most programs are written: split the query at "&" and at the first
// "=", then percent-decode. Some also read "+" as a space.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QUrl>

namespace vok::test {

using Items = std::vector<std::pair<std::string, std::string>>;

// The query of the URL as it is handed to the desktop's opener.
Items receivedItems(const QUrl& url, bool plusIsSpace = false);

}  // namespace vok::test

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
