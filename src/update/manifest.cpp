#include "update/manifest.h"

#include <curl/curl.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace vok::update {

namespace {

using nlohmann::json;

bool isURL(const std::string& text) {
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  struct Cleanup {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
  };
  const std::unique_ptr<CURLU, Cleanup> url(curl_url());
  return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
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
