#pragma once
// Whom a callback URL reaches, as the user is asked about it, and the schemes never opened.

#include <string>
#include <variant>

#include <QUrl>

namespace vok {

// Why a callback URL is not opened whatever the user allowed, e.g. "a javascript URL".
struct CallbackRefusal {
  std::string reason;
};

// "scheme://host[:port]" for http and https (lower case, the host in its ASCII form, the
// default port dropped), "scheme:" for any other scheme. Refused: URLs that are not absolute,
// http(s) without a host, and the schemes vok, file, data, javascript, vbscript and about.
std::variant<std::string, CallbackRefusal> callbackTarget(const QUrl& url);

}  // namespace vok
