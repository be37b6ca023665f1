/*
 * Rebuilds a saved X clipboard as Qt formats and makes this process its owner again. qtFormatsFor
 * drops non-content targets and folds the text targets into one UTF-8 "text/plain" entry, from
 * which Qt serves the text targets again. restoreNow runs on the application's thread; other
 * threads queue it there and wait up to kRestoreWait.
 */
#include "hotkey/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>

namespace vok::hotkey {

namespace {

constexpr auto kRestoreWait = std::chrono::seconds(2);

constexpr std::string_view kNoContent[] = {
    "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
    "PIXMAP", "BITMAP", "DRAWABLE", "COLORMAP", "CLIENT_WINDOW",
    // Given it, Qt would offer every image format it can write, with nothing behind most of them.
    "application/x-qt-image"};

// The targets Qt serves from "text/plain", best first.
constexpr std::string_view kTextTargets[] = {"UTF8_STRING", "text/plain", "STRING", "TEXT"};

std::string latin1ToUtf8(std::string_view latin1) {
  std::string utf8;
  for (const char ch : latin1) {
    const auto byte = static_cast<unsigned char>(ch);
    // Each Latin-1 byte is its own code point below U+0100, so two bytes suffice: e.g. 0xE9
    // becomes 0xC3 0xA9.
    if (byte < 0x80) {
      utf8 += ch;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

void restoreNow(const ClipboardContents& contents) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const ClipboardContents formats = qtFormatsFor(contents);
  if (formats.empty()) {
    // With nothing left to offer, the clipboard is cleared rather than owned with no formats.
    clipboard->clear(QClipboard::Clipboard);
    return;
  }
  auto data = std::make_unique<QMimeData>();
  for (const auto& [type, bytes] : formats) {
    data->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  }
  // setMimeData takes ownership, so the pointer is released, not deleted.
  clipboard->setMimeData(data.release(), QClipboard::Clipboard);
}

}  // namespace

bool isContentTarget(std::string_view target) {
  return !target.empty() && std::ranges::find(kNoContent, target) == std::end(kNoContent);
}

ClipboardContents qtFormatsFor(const ClipboardContents& targets) {
  std::optional<std::string> text;
  for (const std::string_view name : kTextTargets) {
    const auto found = std::ranges::find(targets, name, [](const auto& target) { return std::string_view(target.first); });
    if (found == targets.end()) continue;
    // The first match in kTextTargets order wins; STRING and TEXT carry Latin-1 and are converted.
    text = name == "STRING" || name == "TEXT" ? latin1ToUtf8(found->second) : found->second;
    break;
  }
  ClipboardContents formats;
  for (const auto& [target, bytes] : targets) {
    if (!isContentTarget(target)) continue;
    if (std::ranges::find(kTextTargets, target) != std::end(kTextTargets)) {
      // Where the owner listed its first text target.
      if (text) formats.emplace_back("text/plain", std::move(*text));
      // Reset after the first text target, so later ones add nothing: at most one "text/plain"
      // entry.
      text.reset();
      continue;
    }
    if (std::ranges::find(formats, target, [](const auto& format) { return format.first; }) == formats.end()) {
      formats.emplace_back(target, bytes);
    }
  }
  return formats;
}

void restoreClipboardWithQt(const ClipboardContents& contents) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // On the application thread, a queued call waited for here could not run until this thread
  // returned.
  if (QThread::currentThread() == app->thread()) {
    restoreNow(contents);
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  QMetaObject::invokeMethod(
      app,
      [contents, done] {
        restoreNow(contents);
        done->set_value();
      },
      Qt::QueuedConnection);
  finished.wait_for(kRestoreWait);
}

}  // namespace vok::hotkey
