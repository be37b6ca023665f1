#pragma once
// The control that records the hotkey: clicked (or set recording), it takes the next key press
// with the modifiers held, and otherwise shows the combination as ⌃⌥⇧⌘ and the key's name.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "hotkey/key_names.h"

namespace vok::hotkey {

class HotkeyRecorderView : public QWidget {
 public:
  explicit HotkeyRecorderView(QWidget* parent = nullptr);
  ~HotkeyRecorderView() override;

  std::function<void(std::uint16_t keyCode, std::uint32_t modifiers)> onCapture;
  std::uint16_t keyCode = 0;  // stored form; 0: not set
  std::uint32_t modifiers = 0;
  bool recording = false;

  // Names keys by this layout; by default the display's current one, looked up when needed.
  void setKeyLayout(std::shared_ptr<const KeyLayout> layout);
  // What the view shows now.
  QString text() const;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  mutable std::shared_ptr<const KeyLayout> layout_;
  mutable bool layoutLooked_ = false;
};

}  // namespace vok::hotkey
