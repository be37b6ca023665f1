#pragma once
// Text from outside (records, service messages, paths) as it may be shown on a terminal
// or in a log line: nothing in it can move the cursor, start a line or send a command.

#include <string>
#include <string_view>

namespace vok {

// Every character as is, except:
//   backslash                        \\  (so every backslash shown starts an escape)
//   tab, line feed, carriage return  \t \n \r
//   other C0 controls and DEL        \xNN  (two lower-case hex digits: \x1b, \x7f)
//   C1 controls U+0080..U+009F and
//   the separators U+2028, U+2029    \uNNNN  (\u009b, \u2028)
//   a byte that is not UTF-8         \xNN  (always \x80 or above, so never a control)
std::string visibleText(std::string_view text);

}  // namespace vok
