/*
 * Decodes the update manifest JSON into a Manifest, requiring each entry under "apps" to be an
 * object with a string version and URL-shaped download and info members. A URL is checked in three
 * steps: first the scheme syntax, then libcurl's URL parser, which accepts unknown schemes, and
 * finally a character check for opaque forms such as mailto: that libcurl refuses. One failing
 * entry discards the whole manifest.
 */
#include "update/manifest.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

namespace vok::update {

namespace {

using nlohmann::json;

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A letter, then letters, digits, "+", "-" or ".".
bool isScheme(std::string_view scheme) {
  if (scheme.empty() || !isAsciiAlpha(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

// What follows "mailto:" or "urn:", where no "//" does: URL characters, every escape complete.
bool isOpaquePart(std::string_view rest) {
  if (rest.empty() || rest.front() == '/') return false;
  constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/?#[]";
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '%') {
      // i + 2 >= size means fewer than two characters follow the percent sign; for example, "a%4"
      // fails, while "a%41" passes with i moved onto the last digit.
      if (i + 2 >= rest.size() || !isHexDigit(rest[i + 1]) || !isHexDigit(rest[i + 2])) return false;
      i += 2;
    } else if (!isAsciiAlpha(c) && !isAsciiDigit(c) && kMarks.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Any absolute URL, whatever its scheme: another application's entry may link to a store
// or a mail address, which libcurl has no protocol for.
bool isURL(const std::string& text) {
  // An embedded NUL would cut the text short at c_str(), so libcurl would check a different string
  // than the one kept.
  if (text.find('\0') != std::string::npos) return false;
  const auto colon = text.find(':');
  // find returns the first colon, so "mailto:a:b" takes "mailto" as its scheme; an empty or
  // digit-led scheme fails here.
  if (colon == std::string::npos || !isScheme(std::string_view(text).substr(0, colon))) return false;
  struct Cleanup {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  const std::unique_ptr<CURLU, Cleanup> url(curl_url());
  if (url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    return true;
  }
  // libcurl reads only URLs with "//" after the scheme.
  return isOpaquePart(std::string_view(text).substr(colon + 1));
}

std::optional<std::string> urlMember(const json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  if (!isURL(text)) return std::nullopt;
  return text;
}

std::optional<App> decodeApp(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  App app;
  // A null name is treated like a missing one, leaving app.name empty.
  if (const auto name = entry.find("name"); name != entry.end() && !name->is_null()) {
    if (!name->is_string()) return std::nullopt;
    app.name = name->get<std::string>();
  }
  const auto version = entry.find("version");
  if (version == entry.end() || !version->is_string()) return std::nullopt;
  app.version = version->get<std::string>();
  auto download = urlMember(entry, "download");
  auto info = urlMember(entry, "info");
  if (!download || !info) return std::nullopt;
  app.download = std::move(*download);
  app.info = std::move(*info);
  return app;
}

}  // namespace

std::optional<Manifest> decodeManifest(std::string_view text) {
  // Parsing without exceptions yields a discarded value on bad JSON, which is not an object, so
  // the function returns nullopt.
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  const auto apps = doc.find("apps");
  if (apps == doc.end() || !apps->is_object()) return std::nullopt;
  Manifest manifest;
  for (const auto& [key, entry] : apps->items()) {
    auto app = decodeApp(entry);
    if (!app) return std::nullopt;
    manifest.apps.emplace(key, std::move(*app));
  }
  return manifest;
}

}  // namespace vok::update
