/*
 * Reports trust only when a short-lived connection to the display opens and the server reports
 * XTest as present. Each failing step returns the user-readable reason instead.
 */
#include "hotkey/trust.h"

#include <cstring>

#include "hotkey/x11_connection.h"

namespace vok::hotkey {

Trust queryX11Trust(const std::string& display) {
  X11Connection connection(display);
  if (!connection.ok()) {
    return {false, "There is no X11 display: the selection and synthetic keys are X11 features."};
  }
  xcb_connection_t* c = connection.get();
  constexpr const char* kXTest = "XTEST";
  XcbReply<xcb_query_extension_reply_t> reply(
      xcb_query_extension_reply(c, xcb_query_extension(c, std::strlen(kXTest), kXTest), nullptr));
  // A failed query (null reply) is treated the same as an absent extension.
  if (!reply || !reply->present) {
    return {false, "The X server has no XTest extension, which sends the copy keystroke."};
  }
  return {true, {}};
}

}  // namespace vok::hotkey
