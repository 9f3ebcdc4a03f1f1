// The D, S and F keys, seen before any window handles them, anywhere in the program: D and S
// step the panel's wheel action (left button, down and up), F runs one automatic focus. The
// key then goes on to its receiver as usual.
#pragma once

#include <QObject>

namespace orvix::panel {
class ControlPanel;
}

namespace orvix::shell {

class KeyShortcuts : public QObject {
  Q_OBJECT
 public:
  // Installs itself as an application event filter for its own lifetime.
  explicit KeyShortcuts(panel::ControlPanel& panel, QObject* parent = nullptr);
  ~KeyShortcuts() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  panel::ControlPanel& panel_;
};

}  // namespace orvix::shell
