#pragma once
// The published version manifest: {"apps": {"<key>": {"name", "version", "download", "info"}}}.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vok::update {

struct App {
  std::optional<std::string> name;  // "VOK" is shown when absent
  std::string version;
  std::string download;
  std::string info;  // the page "Update" opens
};

struct Manifest {
  std::map<std::string, App> apps;
};

// All or nothing: nullopt unless every entry of "apps" decodes ("version" a string; "download"
// and "info" absolute URLs of any scheme; "name" a string, null or missing).
// Unknown keys are ignored at every level.
std::optional<Manifest> decodeManifest(std::string_view text);

}  // namespace vok::update
