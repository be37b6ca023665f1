#include "hotkey/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include <future>
#include <memory>

namespace vok::hotkey {

namespace {

constexpr auto kRestoreWait = std::chrono::seconds(2);

void restoreNow(const ClipboardContents& contents) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (contents.empty()) {
    clipboard->clear(QClipboard::Clipboard);
    return;
  }
  auto data = std::make_unique<QMimeData>();
  for (const auto& [type, bytes] : contents) {
    data->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  }
  clipboard->setMimeData(data.release(), QClipboard::Clipboard);
}

}  // namespace

void restoreClipboardWithQt(const ClipboardContents& contents) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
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
