#pragma once
// The manifest's GET on a curl handle of its own. Blocking: run it off the main thread.

#include <atomic>
#include <optional>
#include <string>

namespace vok::update {

// The body when the final answer (after redirects) has status exactly 200; nullopt on any other
// status, a transport error, a body over 1 MiB, or when timeoutSeconds pass first. Once cancel
// is set (from any thread) the request ends within about a second.
std::optional<std::string> fetchManifest(const std::string& url, double timeoutSeconds,
                                         const std::atomic<bool>* cancel = nullptr);

}  // namespace vok::update
