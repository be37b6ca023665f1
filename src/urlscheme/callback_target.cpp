#include "urlscheme/callback_target.h"

#include <array>
#include <string_view>

namespace vok {

namespace {

// Each of these would let any web page reach what the browser keeps from it: VOK itself
// (lookups in a loop), local files, or script run in whatever opens it.
constexpr std::array<std::string_view, 6> kNeverOpened{"vok",        "file",     "data",
                                                       "javascript", "vbscript", "about"};

}  // namespace

std::variant<std::string, CallbackRefusal> callbackTarget(const QUrl& url) {
  if (!url.isValid() || url.isRelative()) return CallbackRefusal{"not a valid absolute URL"};
  // QUrl keeps the scheme in lower case.
  const std::string scheme = url.scheme().toStdString();
  for (const auto never : kNeverOpened) {
    if (scheme == never) return CallbackRefusal{(scheme[0] == 'a' ? "an " : "a ") + scheme + " URL"};
  }
  if (scheme != "http" && scheme != "https") return scheme + ":";

  // The ASCII form: a look-alike letter from another script cannot pass for a known site.
  std::string host = url.host(QUrl::EncodeUnicode).toLower().toStdString();
  if (host.empty()) return CallbackRefusal{"a web URL without a host"};
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string target = scheme + "://" + host;
  const int port = url.port();
  if (port >= 0 && port != (scheme == "http" ? 80 : 443)) target += ":" + std::to_string(port);
  return target;
}

}  // namespace vok
