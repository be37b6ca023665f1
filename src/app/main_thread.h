#pragma once
// Handing work to the Qt event loop from any thread.

#include <QCoreApplication>

#include <functional>
#include <utility>

namespace vok::app {

inline void postToMain(std::function<void()> work) {
  QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

}  // namespace vok::app
