#pragma once
// The clipboard's contents as its X owner offers them, (target, bytes) pairs, and putting them back.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vok::hotkey {

using ClipboardContents = std::vector<std::pair<std::string, std::string>>;

// False for the selection protocol's own targets (TARGETS, MULTIPLE, TIMESTAMP...), for those that
// act on the owner (DELETE, INSERT_SELECTION...) or name its server resources (PIXMAP...), and for
// Qt's internal image form.
bool isContentTarget(std::string_view target);

// The Qt formats under which Qt offers these targets again with the same bytes: the text goes
// in as "text/plain", from which Qt serves UTF8_STRING as it is and STRING and TEXT in Latin-1.
ClipboardContents qtFormatsFor(const ClipboardContents& targets);

// Makes this process the clipboard's owner with these contents (clears it when empty).
using ClipboardRestore = std::function<void(const ClipboardContents&)>;

// Through Qt's clipboard on the main thread; from any other thread it waits up to 2 s for it.
void restoreClipboardWithQt(const ClipboardContents& contents);

}  // namespace vok::hotkey
