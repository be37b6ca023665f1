#include "socket/line_buffer.h"

namespace vok {

void LineBuffer::append(std::string_view bytes) {
  if (overflowed_) return;
  if (start_ > 0) {
    // Drop what was handed out only now, so the views given out stay valid until here.
    data_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  data_.append(bytes);
}

std::optional<std::string_view> LineBuffer::nextLine() {
  if (overflowed_) return std::nullopt;
  const std::size_t feed = data_.find('\n', scan_);
  if (feed == std::string::npos) {
    scan_ = data_.size();
    if (scan_ - start_ > maxLineBytes_) overflowed_ = true;
    return std::nullopt;
  }
  if (feed - start_ > maxLineBytes_) {
    overflowed_ = true;
    return std::nullopt;
  }
  const std::string_view line(data_.data() + start_, feed - start_);
  start_ = scan_ = feed + 1;
  return line;
}

}  // namespace vok
