// The D, S and F keys, seen before the frame window or a control of its page handles them: D
// and S step the panel's wheel action (left button, down and up), F runs one automatic focus.
// The key then goes on to its receiver as usual. Keys typed into other windows (the save-path
// dialog, the about box) are left alone.
#pragma once

#include <QObject>

class QWidget;

namespace orvix::panel {
class ControlPanel;
}

namespace orvix::shell {

class KeyShortcuts : public QObject {
  Q_OBJECT
 public:
  // Installs itself as an application event filter for its own lifetime.
  KeyShortcuts(QWidget& window, panel::ControlPanel& panel, QObject* parent = nullptr);
  ~KeyShortcuts() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  panel::ControlPanel& panel_;
};

}  // namespace orvix::shell
