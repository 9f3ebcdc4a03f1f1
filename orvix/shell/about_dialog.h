// The about box: program name, icon and version.
#pragma once

#include <QDialog>

namespace orvix::shell {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace orvix::shell
