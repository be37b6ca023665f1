#pragma once
// What one request to open URLs may hand over: a page that opens a thousand URLs at once
// gets no more work queued than one that opens a few.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vok::app {

inline constexpr std::size_t kMaxURLsPerOpen = 64;
inline constexpr std::size_t kMaxURLBytes = 8 * 1024;

// The first kMaxURLsPerOpen URLs of at most kMaxURLBytes each, in order; one line to `log`
// (without line feed or subsystem) for the long ones and one for the surplus.
std::vector<std::string> boundedURLs(const std::vector<std::string>& urls,
                                     const std::function<void(const std::string&)>& log);

}  // namespace vok::app
