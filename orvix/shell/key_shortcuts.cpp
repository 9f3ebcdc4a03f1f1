#include "orvix/shell/key_shortcuts.h"

#include "orvix/panel/control_panel.h"
#include "orvix/shell/wheel_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace orvix::shell {

KeyShortcuts::KeyShortcuts(QWidget& window, panel::ControlPanel& panel, QObject* parent)
    : QObject(parent), window_(window), panel_(panel) {
  QCoreApplication::instance()->installEventFilter(this);
}

KeyShortcuts::~KeyShortcuts() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool KeyShortcuts::eventFilter(QObject* watched, QEvent* event) {
  // Every key press reaches its top-level window first and is then passed on to the focus
  // widget and its parents; acting on the window's delivery only counts each press once.
  if (event->type() != QEvent::KeyPress || watched != window_.windowHandle()) return false;
  switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_D:
      panel_.HandleWheel(kWheelLeftButton, -1);
      break;
    case Qt::Key_S:
      panel_.HandleWheel(kWheelLeftButton, +1);
      break;
    case Qt::Key_F:
      panel_.StartAutoFocus();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace orvix::shell
