/*
 * Lists daemon socket paths to try. First comes the "socket" string from vok-daemon.json when that
 * file is readable JSON with a non-empty value, then vok.sock unless it was already first.
 */
#include "cli/socket_location.h"

#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "settings/config_dir.h"

namespace vok::cli {

namespace {

std::string readSmallFile(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "re"),
                                                              &std::fclose);
  std::string text;
  if (!file) return text;
  char buffer[4096];
  std::size_t n;
  // Stops reading once 64 KiB are held; the last chunk can push the text up to 4095 bytes past
  // that.
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0 && text.size() < (1u << 16)) {
    text.append(buffer, n);
  }
  return text;
}

}  // namespace

std::vector<std::string> socketCandidates() {
  std::vector<std::string> paths;
  // An absent or unreadable file gives empty text, which does not parse, leaving only the
  // fallback.
  const auto discovery = nlohmann::json::parse(readSmallFile(configPath("vok-daemon.json")),
                                               nullptr, /*allow_exceptions=*/false);
  if (discovery.is_object()) {
    const auto socket = discovery.find("socket");
    if (socket != discovery.end() && socket->is_string() && !socket->get<std::string>().empty()) {
      paths.push_back(socket->get<std::string>());
    }
  }
  const std::string fallback = configPath("vok.sock");
  if (paths.empty() || paths.front() != fallback) paths.push_back(fallback);
  return paths;
}

}  // namespace vok::cli
