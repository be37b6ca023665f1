#pragma once
// The one settings window: data service account, own position, hotkey, WSJT-X/JTDX, rotator,
// free sources. It reads the settings
// when shown and writes them on Save; the keyring part of both runs off the main thread.

#include <QWidget>

#include <functional>

#include "app/settings_form.h"
#include "lookup/serial_queue.h"
#include "settings/settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vok::hotkey {
class HotkeyRecorderView;
}

namespace vok::app {

class SettingsWindowController : public QWidget {
  Q_OBJECT
 public:
  SettingsWindowController();
  ~SettingsWindowController() override;

  // After a successful save, on the main thread.
  std::function<void(const VOKSettings&)> onSave;

  QLineEdit* username = nullptr;
  QLineEdit* password = nullptr;
  QLineEdit* latitude = nullptr;
  QLineEdit* longitude = nullptr;
  QLineEdit* locator = nullptr;
  QLabel* positionProblem = nullptr;  // why the marked position field does not read; hidden when none
  hotkey::HotkeyRecorderView* recorder = nullptr;
  QLineEdit* wsjtxListen = nullptr;
  QLineEdit* wsjtxLogFile = nullptr;
  QLineEdit* rotator = nullptr;
  QLineEdit* hamqthUsername = nullptr;
  QLineEdit* hamqthPassword = nullptr;
  QCheckBox* callook = nullptr;

  // Replaces the text under the hotkey row (where the desktop, not the app, binds the key).
  void setHotkeyNote(const QString& text);

  // Shows and activates the window; the fields fill once the settings were read.
  void showCurrentSettings();

  void recordTapped();
  void clearTapped();
  void cancelTapped();
  void saveTapped();

  // True while settings are read or written.
  bool busy() const { return loading_ || saving_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fill(const VOKSettings& settings);
  void fill(const SettingsForm& form);
  void saveFinished(const VOKSettings& settings, const SettingsForm& form, unsigned opening, bool saved);
  void updateEnabled();
  // Marks the field that does not read and says why; nothing marked when field is empty.
  void showPositionProblem(QLineEdit* field, const QString& why);

  QLabel* hotkeyNote_ = nullptr;
  QPushButton* record_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  bool loading_ = false;
  bool saving_ = false;
  VOKSettings loaded_;  // what the window does not show is saved as it was read
  unsigned readSerial_ = 0;  // counts openings: a read that finishes after a newer one is dropped
  // One at a time: a write queued behind a read sees the read's file, never the other way
  // round. Last: a running read or write finishes before the fields go.
  SerialQueue keyring_;
};

}  // namespace vok::app
