#pragma once
// "state.json" in the configuration directory: one JSON object of the app's lasting values
// (the update check's, the URL scheme's allowed callbacks). Every writer in the process goes
// through here, one at a time, so no writer loses another one's member.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vok::update {

// The file's object; an empty one when the file is missing or holds no object.
nlohmann::json readStateFile(const std::string& path);

// Reads the file again, replaces the member `key` by what `change` makes of its current value
// (null when absent), and rewrites the file at once (atomically, 0600), keeping the members it
// does not know. False when the file could not be written.
bool changeStateMember(const std::string& path, const std::string& key,
                       const std::function<nlohmann::json(const nlohmann::json& current)>& change);

}  // namespace vok::update
