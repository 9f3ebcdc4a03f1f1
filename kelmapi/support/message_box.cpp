#include "message_box.h"

#include <cstdio>

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>

namespace kelm {

void show_message_box(const char* text, const char* caption) {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    const QString t = QString::fromLocal8Bit(text), c = QString::fromLocal8Bit(caption);
    if (QThread::currentThread() == app->thread()) {
      QMessageBox::warning(nullptr, c, t, QMessageBox::Ok);
    } else {
      // Never block a library thread on the user-interface thread: it may be waiting for us.
      QMetaObject::invokeMethod(app, [t, c] { QMessageBox::warning(nullptr, c, t, QMessageBox::Ok); },
                                Qt::QueuedConnection);
    }
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

}  // namespace kelm
