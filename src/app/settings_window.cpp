/*
 * Builds and runs the settings window: a fixed-size form of sections, with line edits, a hotkey
 * recorder and a checkbox. showCurrentSettings reads the stored settings on the keyring_ queue and
 * fills the form when the read returns. saveTapped checks the position, builds the settings and
 * writes them on the same queue, and saveFinished then closes the window or restores it. loading_
 * and saving_ disable the form while either step runs, and readSerial_ tells an answer for this
 * opening from a stale one.
 */
#include "app/settings_window.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/alerts.h"
#include "app/hotkey_note.h"
#include "app/main_thread.h"
#include "app/settings_form.h"
#include "hotkey/hotkey_recorder_view.h"
#include "settings/config_dir.h"

namespace vok::app {

namespace {

// Window geometry in pixels. Label width plus spacing is also the indent that lines the callook
// checkbox up under the fields.
constexpr int kWidth = 460;
constexpr int kHeight = 715;
constexpr int kMargin = 20;
constexpr int kSpacing = 10;
constexpr int kHotkeySpacing = 8;
constexpr int kLabelWidth = 120;
constexpr int kFieldMinWidth = 280;
constexpr int kHelpMaxWidth = 410;

// Secondary text: the palette's placeholder colour, which follows light and dark themes.
void useSecondaryColour(QLabel& label) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
  label.setPalette(palette);
}

// Text sizes are in the window's own units, like its 460 x 360: Qt's points are a third
// larger, which would make the help text bigger than the fields' text.
void setTextSize(QWidget& widget, int size, QFont::Weight weight = QFont::Normal) {
  QFont font = widget.font();
  font.setPixelSize(size);
  font.setWeight(weight);
  widget.setFont(font);
}

// Qt's buttons are at least 80 wide: two of those do not fit the hotkey row.
QPushButton* fittedButton(const QString& title) {
  auto* button = new QPushButton(title);
  // The smaller of Qt's own size hint and the title's width plus 24 for padding, so a short title
  // such as Clear gets a button below Qt's minimum width.
  button->setFixedWidth(std::min(button->sizeHint().width(),
                                 button->fontMetrics().horizontalAdvance(title) + 24));
  return button;
}

QLabel* sectionHeader(const QString& text) {
  auto* header = new QLabel(text.toUpper());
  setTextSize(*header, 10, QFont::DemiBold);
  useSecondaryColour(*header);
  return header;
}

QLabel* rowLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setFixedWidth(kLabelWidth);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QHBoxLayout* fieldRow(const QString& labelText, QLineEdit* field, const QString& placeholder) {
  auto* row = new QHBoxLayout;
  row->setSpacing(kSpacing);
  QLabel* label = rowLabel(labelText);
  // The buddy ties each label to its field, so assistive tools can relate the two.
  label->setBuddy(field);
  field->setPlaceholderText(placeholder);
  field->setMinimumWidth(kFieldMinWidth);
  row->addWidget(label);
  row->addWidget(field);
  return row;
}

QLabel* noteLabel(const QString& text) {
  auto* note = new QLabel(text);
  note->setWordWrap(true);
  note->setMaximumWidth(kHelpMaxWidth);
  setTextSize(*note, 11);
  useSecondaryColour(*note);
  return note;
}

void addWsjtxSection(QVBoxLayout& stack, QLineEdit* listen, QLineEdit* logFile) {
  stack.addWidget(sectionHeader("WSJT-X / JTDX (optional)"));
  stack.addLayout(fieldRow("UDP Address", listen, "e.g. 239.255.0.1:2237"));
  stack.addLayout(fieldRow("Log File", logFile, "e.g. ~/wsjtx-vok.adi"));
  stack.addWidget(noteLabel(
      "The address WSJT-X or JTDX sends to (Settings \u25b8 Reporting \u25b8 UDP Server). A "
      "multicast group such as 239.255.0.1 lets a logger listen too. Logged QSOs are added, "
      "enriched, to the log file."));
}

void addFreeSourcesSection(QVBoxLayout& stack, QLineEdit* user, QLineEdit* password, QCheckBox* callook) {
  stack.addWidget(sectionHeader("Free sources"));
  stack.addLayout(fieldRow("HamQTH User", user, "free account at hamqth.com"));
  stack.addLayout(fieldRow("HamQTH Password", password, "HamQTH password"));
  auto* row = new QHBoxLayout;
  row->setSpacing(kSpacing);
  // A gap the width of a label and its spacing puts the checkbox under the fields rather than
  // under the labels.
  row->addSpacing(kLabelWidth + kSpacing);
  row->addWidget(callook);
  stack.addLayout(row);
  stack.addWidget(noteLabel("Asked in turn when the VOK data service has no record, no answer, or no "
                            "account here."));
}

// A plain top-level widget reads as a filler; screen readers announce a window by its role.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
  // The factory is asked for every class. Returning nullptr for any other class leaves Qt's usual
  // interface, so only this window is announced as a window.
  if (className != SettingsWindowController::staticMetaObject.className()) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

SettingsWindowController::SettingsWindowController()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint) {
  // A function-local static installs the factory once per process, however many windows are built.
  // The comma expression only gives the static a value.
  static const bool accessible = (QAccessible::installFactory(windowAccessible), true);
  static_cast<void>(accessible);
  setWindowTitle("VOK Settings");
  setFixedSize(kWidth, kHeight);

  username = new QLineEdit;
  password = new QLineEdit;
  password->setEchoMode(QLineEdit::Password);
  latitude = new QLineEdit;
  longitude = new QLineEdit;
  locator = new QLineEdit;
  locator->setMaxLength(10);
  positionProblem = new QLabel;
  positionProblem->setWordWrap(true);
  positionProblem->setMaximumWidth(kHelpMaxWidth);
  positionProblem->setVisible(false);
  recorder = new hotkey::HotkeyRecorderView;
  // Fixed to its own size hint, so the row's stretch, not the recorder, takes any spare width.
  recorder->setFixedSize(recorder->sizeHint());
  // The window reads the recorder only when saving.
  recorder->onCapture = [](std::uint16_t, std::uint32_t) {};

  auto* stack = new QVBoxLayout;
  stack->setSpacing(kSpacing);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(fieldRow("VOK Username", username, "VOK username (e.g. N0CALL)"));
  stack->addLayout(fieldRow("VOK Password", password, "VOK password"));
  stack->addWidget(sectionHeader("Your QTH (optional \u2014 enables bearing)"));
  stack->addLayout(fieldRow("Latitude", latitude, "e.g. 51.05 or 51,05 N (north +, south −)"));
  stack->addLayout(fieldRow("Longitude", longitude, "e.g. 4.40 or 0.12 W (east +, west −)"));
  stack->addLayout(fieldRow("Locator", locator, "or a locator, e.g. JO21EB (fills both)"));
  stack->addWidget(positionProblem);
  stack->addWidget(sectionHeader("Lookup hotkey"));

  auto* hotkeyRow = new QHBoxLayout;
  hotkeyRow->setSpacing(kHotkeySpacing);
  QLabel* hotkeyLabel = rowLabel("Hotkey");
  hotkeyLabel->setBuddy(recorder);
  record_ = fittedButton("Record");
  clear_ = fittedButton("Clear");
  hotkeyRow->addWidget(hotkeyLabel);
  hotkeyRow->addWidget(recorder);
  hotkeyRow->addWidget(record_);
  hotkeyRow->addWidget(clear_);
  hotkeyRow->addStretch();
  stack->addLayout(hotkeyRow);

  auto* help = hotkeyNote_ = new QLabel(hotkeyNote());
  help->setWordWrap(true);
  help->setMaximumWidth(kHelpMaxWidth);
  setTextSize(*help, 11);
  useSecondaryColour(*help);
  stack->addWidget(help);

  wsjtxListen = new QLineEdit;
  wsjtxLogFile = new QLineEdit;
  addWsjtxSection(*stack, wsjtxListen, wsjtxLogFile);
  // The antenna rotator: a group of its own.
  rotator = new QLineEdit;
  stack->addWidget(sectionHeader("Antenna rotator (optional)"));
  stack->addLayout(fieldRow("Rotator", rotator, "rotctld host:port, e.g. 127.0.0.1:4533"));
  hamqthUsername = new QLineEdit;
  hamqthPassword = new QLineEdit;
  hamqthPassword->setEchoMode(QLineEdit::Password);
  callook = new QCheckBox("callook.info for US calls (no account)");
  addFreeSourcesSection(*stack, hamqthUsername, hamqthPassword, callook);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(kSpacing);
  cancel_ = new QPushButton("Cancel");
  save_ = new QPushButton("Save");
  save_->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  outer->addLayout(stack);
  // The stretch between the form and the buttons keeps the buttons at the bottom of the
  // fixed-height window.
  outer->addStretch();
  outer->addLayout(buttons);

  connect(record_, &QPushButton::clicked, this, &SettingsWindowController::recordTapped);
  connect(clear_, &QPushButton::clicked, this, &SettingsWindowController::clearTapped);
  connect(cancel_, &QPushButton::clicked, this, &SettingsWindowController::cancelTapped);
  connect(save_, &QPushButton::clicked, this, &SettingsWindowController::saveTapped);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::setHotkeyNote(const QString& text) { hotkeyNote_->setText(text); }

void SettingsWindowController::showCurrentSettings() {
  // Each opening takes a new serial. A read that returns after a later opening, or after a failed
  // save bumped the serial, sees a different value and is dropped.
  const unsigned serial = ++readSerial_;
  loading_ = true;
  updateEnabled();
  // The QPointer turns null if the window is destroyed before the read returns; the posted step
  // then does nothing.
  QPointer<SettingsWindowController> self(this);
  keyring_.async([self, serial] {
    VOKSettings settings = loadSettings();
    postToMain([self, serial, settings = std::move(settings)] {
      if (!self || serial != self->readSerial_) return;
      self->loading_ = false;
      self->fill(settings);
      self->updateEnabled();
      // Focus moves only after updateEnabled has enabled the fields, since a disabled widget does
      // not take focus.
      self->username->setFocus(Qt::OtherFocusReason);
    });
  });
  show();
  raise();
  activateWindow();
}

// Restores what the user typed after a failed save. It sets only the account, position, hotkey and
// free-source fields; the others, and loaded_, keep what they hold.
void SettingsWindowController::fill(const SettingsForm& form) {
  username->setText(form.username);
  password->setText(form.password);
  latitude->setText(form.latitude);
  longitude->setText(form.longitude);
  recorder->keyCode = static_cast<std::uint16_t>(form.hotkeyKeyCode);
  recorder->modifiers = form.hotkeyModifiers;
  // Clearing recording ends any capture in progress, so the refilled recorder shows the given key.
  recorder->recording = false;
  recorder->update();
  hamqthUsername->setText(form.hamqthUsername);
  hamqthPassword->setText(form.hamqthPassword);
  callook->setChecked(form.callook);
}

void SettingsWindowController::fill(const VOKSettings& settings) {
  username->setText(QString::fromStdString(settings.username));
  password->setText(QString::fromStdString(settings.password));
  latitude->setText(positionText(settings.qthLat));
  longitude->setText(positionText(settings.qthLon));
  // The locator is not part of the settings: it was turned into the two coordinates on save, so
  // the field starts empty.
  locator->clear();
  // Clears any red border and problem text left from a failed save.
  showPositionProblem(nullptr, {});
  // A code outside 16 bits comes only from a hand-edited file: shown as no hotkey.
  const bool fits = settings.hotkeyKeyCode > 0 && settings.hotkeyKeyCode <= 0xFFFF;
  recorder->keyCode = fits ? static_cast<std::uint16_t>(settings.hotkeyKeyCode) : 0;
  recorder->modifiers = settings.hotkeyModifiers;
  recorder->recording = false;
  recorder->update();
  wsjtxListen->setText(QString::fromStdString(settings.wsjtxListen));
  wsjtxLogFile->setText(QString::fromStdString(settings.wsjtxLogFile));
  rotator->setText(QString::fromStdString(settings.rotator));
  hamqthUsername->setText(QString::fromStdString(settings.hamqthUsername));
  hamqthPassword->setText(QString::fromStdString(settings.hamqthPassword));
  // The box is ticked when callook is among the fallback sources. HamQTH has no box; its user name
  // decides.
  callook->setChecked(std::find(settings.fallbackSources.begin(), settings.fallbackSources.end(), "callook") !=
                      settings.fallbackSources.end());
  // Kept whole, because saveTapped copies the source order and the settings this window does not
  // show from it.
  loaded_ = settings;
}

void SettingsWindowController::recordTapped() {
  // Focus moves to the recorder so the next key pressed reaches it.
  recorder->recording = true;
  recorder->setFocus(Qt::OtherFocusReason);
  recorder->update();
}

void SettingsWindowController::clearTapped() {
  recorder->keyCode = 0;
  recorder->modifiers = 0;
  recorder->update();
}

void SettingsWindowController::cancelTapped() { close(); }

void SettingsWindowController::saveTapped() {
  // Also guards direct calls, which do not pass through the disabled Save button.
  if (busy()) return;
  SettingsForm form;
  form.username = username->text();
  form.password = password->text();
  form.latitude = latitude->text();
  form.longitude = longitude->text();
  form.hotkeyKeyCode = recorder->keyCode;
  form.hotkeyModifiers = recorder->modifiers;
  form.wsjtxListen = wsjtxListen->text();
  form.wsjtxLogFile = wsjtxLogFile->text();
  form.rotator = rotator->text();
  form.locator = locator->text();
  // The position is checked first. A field that does not read stops the save, keeps the window
  // open and marks the field.
  const PositionReading position = readPosition(form);
  if (position.badField) {
    QLineEdit* field = *position.badField == PositionField::latitude    ? latitude
                       : *position.badField == PositionField::longitude ? longitude
                                                                        : locator;
    showPositionProblem(field, position.why);
    return;
  }
  showPositionProblem(nullptr, {});
  // Only a locator that read reaches this point, since a bad one returned above.
  if (!form.locator.trimmed().isEmpty()) {
    // What the locator gave, in the fields it replaces, should the save fail and stay open.
    latitude->setText(positionText(position.lat));
    longitude->setText(positionText(position.lon));
    // The form is re-read from the fields, so a failed save restores the computed coordinates
    // rather than the old text.
    form.latitude = latitude->text();
    form.longitude = longitude->text();
  }
  form.hamqthUsername = hamqthUsername->text();
  form.hamqthPassword = hamqthPassword->text();
  form.callook = callook->isChecked();
  // The stored order of sources, so settingsFromForm keeps the user's order and puts a newly
  // enabled source last.
  form.sourceOrder = loaded_.fallbackSources;
  VOKSettings settings = settingsFromForm(form);
  // settingsFromForm leaves these at VOKSettings's defaults; copying them from loaded_ is what
  // keeps them.
  settings.rotatorThreshold = loaded_.rotatorThreshold;
  settings.rotatorFollowWsjtx = loaded_.rotatorFollowWsjtx;
  settings.distanceUnit = loaded_.distanceUnit;
  settings.autoLookupsPerMinute = loaded_.autoLookupsPerMinute;
  settings.autoLookupsPerDay = loaded_.autoLookupsPerDay;
  saving_ = true;
  updateEnabled();
  QPointer<SettingsWindowController> self(this);
  // opening records which opening this save belongs to. The settings and form travel with the
  // task, because by the time it returns the window may be gone or refilled.
  keyring_.async([self, settings = std::move(settings), form, opening = readSerial_] {
    const bool saved = saveSettings(settings);
    postToMain([self, settings, form, opening, saved] {
      if (self) self->saveFinished(settings, form, opening, saved);
    });
  });
}

// The window may have been closed from its title bar while the save ran, and opened again.
void SettingsWindowController::saveFinished(const VOKSettings& settings, const SettingsForm& form,
                                            unsigned opening, bool saved) {
  saving_ = false;
  // The save belongs to this opening only if no newer read or failed save has changed readSerial_,
  // and the window is still visible. Closing from the title bar makes it invisible.
  const bool sameOpening = opening == readSerial_ && isVisible();
  if (saved) {
    updateEnabled();
    // onSave runs after any successful save, even when the window was closed or reopened
    // meanwhile; only the closing depends on sameOpening.
    if (onSave) onSave(settings);
    if (sameOpening) close();
    return;
  }
  if (!sameOpening) {
    // What the user typed comes back, not the file it failed to replace.
    ++readSerial_;
    loading_ = false;
    fill(form);
    show();
    raise();
    activateWindow();
  }
  updateEnabled();
  runAlert("Could not save settings",
           "Writing " + QString::fromStdString(configPath("config.json")) + " failed.", {"OK"});
}

void SettingsWindowController::updateEnabled() {
  // While reading, the fields are not yet the file's: saving them would overwrite it.
  for (QWidget* widget : std::initializer_list<QWidget*>{username, password, latitude, longitude, locator,
                                                          recorder, record_, clear_, wsjtxListen,
                                                          wsjtxLogFile, rotator, hamqthUsername,
                                                          hamqthPassword, callook, save_}) {
    widget->setEnabled(!busy());
  }
  // Cancel stays enabled while reading, so a window that is still loading can be closed. It is off
  // only during a write.
  cancel_->setEnabled(!saving_);
}

void SettingsWindowController::showPositionProblem(QLineEdit* field, const QString& why) {
  for (QLineEdit* each : {latitude, longitude, locator}) {
    const bool marked = each == field;
    // Every call resets all three fields, so at most one is marked, and a null field clears every
    // mark.
    each->setStyleSheet(marked ? "QLineEdit { border: 2px solid #d0312d; }" : QString());
    // The reason also goes into the field's accessible description, so a screen reader gives it
    // with the marked field.
    each->setAccessibleDescription(marked ? why : QString());
  }
  positionProblem->setText(why);
  positionProblem->setVisible(field != nullptr);
  // Focus moves to the marked field so the user can correct it at once.
  if (field) field->setFocus(Qt::OtherFocusReason);
}

void SettingsWindowController::keyPressEvent(QKeyEvent* event) {
  // A plain window has no default button of its own: Return reaching the window saves.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Return or Enter with no modifier other than the keypad flag, which the keypad's Enter carries,
  // saves. Other combinations pass on to Qt.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // While busy, Save is disabled: the key is still swallowed but does nothing.
    if (save_->isEnabled()) saveTapped();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vok::app
