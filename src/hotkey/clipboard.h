#pragma once
// The clipboard's contents as (MIME type, bytes) pairs, and putting them back.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vok::hotkey {

using ClipboardContents = std::vector<std::pair<std::string, std::string>>;

// Makes this process the clipboard's owner with these contents (clears it when empty).
using ClipboardRestore = std::function<void(const ClipboardContents&)>;

// Through Qt's clipboard on the main thread; from any other thread it waits up to 2 s for it.
void restoreClipboardWithQt(const ClipboardContents& contents);

}  // namespace vok::hotkey
