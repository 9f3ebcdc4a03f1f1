#include "message_box.h"

#include <cstdio>

#ifdef KELM_HAVE_QT_WIDGETS
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>
#endif

namespace kelm {

void show_message_box(const char* text, const char* caption) {
#ifdef KELM_HAVE_QT_WIDGETS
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
#endif
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

}  // namespace kelm
