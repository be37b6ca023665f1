#pragma once
// Service passwords in the freedesktop Secret Service, one item per user name.
// Without a reachable service a lookup finds nothing and a store fails, both promptly.

#include <optional>
#include <string>

namespace vok {

// True when a Secret Service answers on the session bus.
bool credentialStoreReachable();
std::optional<std::string> lookupPassword(const std::string& username);
// An empty password removes the item.
bool storePassword(const std::string& username, const std::string& password);

// A free source's password ("hamqth"), kept apart from the data service's under its own
// attributes: the same user name at both never addresses the other's item.
std::optional<std::string> lookupSourcePassword(const std::string& source, const std::string& username);
bool storeSourcePassword(const std::string& source, const std::string& username, const std::string& password);

}  // namespace vok
