#pragma once
// The manifest's GET on a curl handle of its own. Blocking: run it off the main thread.

#include <optional>
#include <string>

namespace vok::update {

// The body when the final answer (after redirects) has status exactly 200; nullopt on any other
// status, a transport error, a body over 1 MiB, or when timeoutSeconds pass first.
std::optional<std::string> fetchManifest(const std::string& url, double timeoutSeconds);

}  // namespace vok::update
