// Runs the Qt event loop of the test's GUI thread until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QWindow>

#include <chrono>
#include <functional>

namespace kelm::test {

inline bool pump_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline void pump_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The library's view window with this title, or null.
inline QWindow* find_window(const QString& title) {
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->title() == title) return w;
  return nullptr;
}

}  // namespace kelm::test
