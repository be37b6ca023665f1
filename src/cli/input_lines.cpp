/*
 * Reads standard input with getline into one reused buffer and hands each line to the callback.
 */
#include "cli/input_lines.h"

#include <cstdio>
#include <cstdlib>

namespace vok::cli {

void forEachInputLine(const std::function<bool(std::string_view line)>& each) {
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  while ((length = ::getline(&line, &capacity, stdin)) >= 0) {
    std::string_view text(line, static_cast<std::size_t>(length));
    // A last line without a line feed is passed whole.
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (!each(text)) break;
  }
  std::free(line);
}

}  // namespace vok::cli
