#pragma once
// Input of one connection, cut into lines at line feeds as it arrives.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vok {

class LineBuffer {
 public:
  explicit LineBuffer(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

  void append(std::string_view bytes);
  // The next complete line without its line feed; valid until the next append.
  // Nothing when no line feed is pending or a line is longer than allowed.
  std::optional<std::string_view> nextLine();
  // A line (complete or still open) holds more than maxLineBytes bytes.
  bool overflowed() const { return overflowed_; }

 private:
  std::string data_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::size_t scan_ = 0;   // no line feed in [start_, scan_)
  std::size_t maxLineBytes_;
  bool overflowed_ = false;
};

}  // namespace vok
