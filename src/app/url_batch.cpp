/*
 * Trims one request's URLs: only the first kMaxURLsPerOpen are looked at, oversized ones among
 * them are dropped, and each kind of loss is logged once.
 */
#include "app/url_batch.h"

namespace vok::app {

std::vector<std::string> boundedURLs(const std::vector<std::string>& urls,
                                     const std::function<void(const std::string&)>& log) {
  std::vector<std::string> kept;
  std::size_t tooLong = 0;
  std::size_t index = 0;
  for (; index < urls.size() && index < kMaxURLsPerOpen; ++index) {
    if (urls[index].size() > kMaxURLBytes) {
      ++tooLong;
    } else {
      kept.push_back(urls[index]);
    }
  }
  if (tooLong > 0) {
    log("ignoring " + std::to_string(tooLong) + " URL(s) longer than " + std::to_string(kMaxURLBytes) +
        " bytes");
  }
  // index stops at the cap, so with 100 URLs 36 are reported as surplus.
  if (index < urls.size()) {
    log("ignoring " + std::to_string(urls.size() - index) + " URL(s) beyond the first " +
        std::to_string(kMaxURLsPerOpen) + " of one request");
  }
  return kept;
}

}  // namespace vok::app
