#include "socket/discovery_file.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/version.h"
#include "settings/config_dir.h"

namespace vok {

void writeDiscoveryFile(const std::string& socketPath) {
  ensureConfigDirectory();
  std::string text;
  try {
    const nlohmann::json object = {
        {"protocol", kProtocolVersion},
        {"version", kVersion},
        {"pid", static_cast<std::int32_t>(::getpid())},
        {"socket", socketPath},
        {"startedAt", static_cast<std::int64_t>(std::time(nullptr))},
        {"http", nullptr},
    };
    text = object.dump(2);  // throws on a path that is not UTF-8
  } catch (const nlohmann::json::exception&) {
    return;
  }
  const std::string path = configPath(kDiscoveryFileName);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "we"),
                                                              &std::fclose);
  if (file) std::fwrite(text.data(), 1, text.size(), file.get());
}

void removeDiscoveryFile() { ::unlink(configPath(kDiscoveryFileName).c_str()); }

}  // namespace vok
