/*
 * A click starts recording and takes focus. While recording, every key press, Tab included, goes
 * to keyPressEvent. That handler skips lone modifier and lock keys, turns the X keycode into a
 * stored code through the evdev table, masks the modifiers and reports both through onCapture.
 * Losing focus ends recording and leaves the stored combination as it was. Painting draws either
 * the prompt or the combination, named through a key layout that is looked up from the display
 * once, on first need.
 */
#include "hotkey/hotkey_recorder_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "hotkey/key_codes.h"

namespace vok::hotkey {

namespace {

// Matches sizeHint, and with the fixed size policy set in the constructor this is the size the
// view keeps.
constexpr int kWidth = 150;
constexpr int kHeight = 26;

// Keys that are only modifiers or lock toggles are passed over, so holding Shift alone keeps the
// view waiting for a real key.
bool onlyAModifier(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

// Without a native X state (0), the flags are built from Qt's modifiers instead, and there Alt
// maps to Option and Meta to Command.
std::uint32_t modifiersOf(const QKeyEvent& event) {
  // The X state also carries Caps Lock, which Qt's modifiers leave out.
  if (event.nativeModifiers() != 0) {
    return modifiersFromXState(static_cast<std::uint16_t>(event.nativeModifiers()));
  }
  std::uint32_t flags = 0;
  const Qt::KeyboardModifiers held = event.modifiers();
  if (held & Qt::ShiftModifier) flags |= kShift;
  if (held & Qt::ControlModifier) flags |= kControl;
  if (held & Qt::AltModifier) flags |= kOption;
  if (held & Qt::MetaModifier) flags |= kCommand;
  return flags;
}

}  // namespace

HotkeyRecorderView::HotkeyRecorderView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Defaulted here in the source file, where the KeyLayout type pulled in by the header is complete.
HotkeyRecorderView::~HotkeyRecorderView() = default;

// Setting a layout, null included, marks it as looked up, so text() never replaces it with the
// display's keymap.
void HotkeyRecorderView::setKeyLayout(std::shared_ptr<const KeyLayout> layout) {
  layout_ = std::move(layout);
  layoutLooked_ = true;
  update();
}

QString HotkeyRecorderView::text() const {
  if (recording) return QString::fromUtf8("Press keys\u2026");
  // The display lookup runs once; a null result stays cached as well, and names then fall back to
  // "Key" and the code.
  if (!layoutLooked_) {
    layoutLooked_ = true;
    layout_ = XkbKeyLayout::fromDisplay();
  }
  return QString::fromStdString(hotkeyDisplayString(keyCode, modifiers, layout_.get()));
}

QSize HotkeyRecorderView::sizeHint() const { return {kWidth, kHeight}; }

// Tab and Backtab would otherwise move the focus instead of being recorded.
bool HotkeyRecorderView::event(QEvent* event) {
  // Only key presses during recording are taken here, before QWidget::event can use Tab for focus;
  // everything else goes the normal way.
  if (recording && event->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  return QWidget::event(event);
}

void HotkeyRecorderView::keyPressEvent(QKeyEvent* event) {
  if (!recording) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  if (onlyAModifier(event->key())) return;
  // The physical key (X keycode = Linux key code + 8) becomes the stored code.
  const auto scanCode = event->nativeScanCode();
  // Scan codes of 8 or less cannot be X keycodes of a key in the table. For example, scan code 36
  // becomes evdev 28, which the table stores as 36.
  const auto stored = scanCode > kXKeycodeOffset ? keyCodeFromEvdev(scanCode - kXKeycodeOffset)
                                                 : std::nullopt;
  if (!stored) return;  // a key without a stored code: keep waiting
  keyCode = *stored;
  // The mask keeps the high 16 bits, where all the stored modifier flags lie.
  modifiers = modifiersOf(*event) & kDeviceIndependentMask;
  recording = false;
  update();
  // onCapture runs after the view already shows the new combination.
  if (onCapture) onCapture(keyCode, modifiers);
}

void HotkeyRecorderView::mousePressEvent(QMouseEvent* event) {
  recording = true;
  setFocus(Qt::MouseFocusReason);
  update();
  event->accept();
}

// Clicking elsewhere cancels recording through here, with keyCode and modifiers unchanged.
void HotkeyRecorderView::focusOutEvent(QFocusEvent* event) {
  recording = false;
  update();
  QWidget::focusOutEvent(event);
}

void HotkeyRecorderView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette().color(QPalette::Highlight);
  QPainterPath shape;
  // Inset by one pixel so the 2-pixel border drawn while recording is not clipped at the widget's
  // edge.
  shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
  if (recording) {
    QColor fill = accent;
    fill.setAlphaF(0.12f);
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(accent, 2));
  } else {
    painter.fillPath(shape, palette().color(QPalette::Base));
    painter.strokePath(shape, QPen(palette().color(QPalette::Mid), 1));
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);  // the view's 150x26 are pixels too; 12 points would crowd it
  font.setWeight(QFont::Medium);
  painter.setFont(font);
  painter.setPen(recording ? accent : palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace vok::hotkey
