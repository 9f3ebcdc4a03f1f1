// Start-up choice of the camera model: seven radio buttons named from the device-name table.
#pragma once

#include "orvix/profile/device_names.h"

#include <QDialog>

class QButtonGroup;

namespace orvix::shell {

class DeviceTypeDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DeviceTypeDialog(const profile::DeviceNames& names, QWidget* parent = nullptr);

  // Index 0..6 of the checked button (0 when the dialog opens).
  int selectedIndex() const;
  void setSelectedIndex(int index);

 private:
  QButtonGroup* group_;
};

}  // namespace orvix::shell
