/*
 * Connects to the named display and finds the root window of the screen that xcb_connect chose.
 * root_ stays XCB_NONE when the connection fails or that screen is not listed.
 */
#include "hotkey/x11_connection.h"

namespace vok::hotkey {

X11Connection::X11Connection(const std::string& display) {
  int screenNumber = 0;
  connection_.reset(xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber));
  if (!ok()) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_.get()));
  // Advances through the screen list to the chosen screen; for example, screen 1 takes one step.
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem > 0) root_ = it.data->root;
}

}  // namespace vok::hotkey
