#pragma once
// An xcb connection of our own, closed with its owner.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vok::hotkey {

struct XcbDisconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeReply>;

class X11Connection {
 public:
  // Empty name: $DISPLAY. Check ok() before use.
  explicit X11Connection(const std::string& display = {});
  bool ok() const { return connection_ && !xcb_connection_has_error(connection_.get()); }
  xcb_connection_t* get() const { return connection_.get(); }
  xcb_window_t root() const { return root_; }

 private:
  std::unique_ptr<xcb_connection_t, XcbDisconnect> connection_;
  xcb_window_t root_ = XCB_NONE;
};

}  // namespace vok::hotkey
