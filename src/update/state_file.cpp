#include "update/state_file.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>

#include "settings/atomic_file.h"

namespace vok::update {

namespace {

using nlohmann::json;

std::mutex writers;

// The folder is created the way the configuration directory is: for the owner only.
void ensureParent(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  ::mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace

json readStateFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return json::object();
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  return doc.is_object() ? doc : json::object();
}

bool changeStateMember(const std::string& path, const std::string& key,
                       const std::function<json(const json& current)>& change) {
  try {
    std::lock_guard lock(writers);
    // Read again before writing, so members another program added meanwhile survive.
    json doc = readStateFile(path);
    const auto it = doc.find(key);
    doc[key] = change(it == doc.end() ? json() : *it);
    // Invalid UTF-8 in a value is replaced rather than failing the write.
    const std::string contents = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    ensureParent(path);
    return writeFileAtomically(path, contents);
  } catch (...) {
    return false;
  }
}

}  // namespace vok::update
