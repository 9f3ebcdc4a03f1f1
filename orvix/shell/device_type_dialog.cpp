/*
 * Shows one radio button per device-name entry, with ids 0 to kDeviceCount-1 matching the entries'
 * positions, in a group that keeps one model checked. OK accepts, and the caller then reads the
 * checked id.
 */
#include "orvix/shell/device_type_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvix::shell {

DeviceTypeDialog::DeviceTypeDialog(const profile::DeviceNames& names, QWidget* parent)
    : QDialog(parent), group_(new QButtonGroup(this)) {
  setObjectName(QStringLiteral("deviceTypeDialog"));
  setWindowTitle(QStringLiteral("选择设备类型"));
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < profile::kDeviceCount; ++i) {
    auto* button = new QRadioButton(names[static_cast<std::size_t>(i)], this);
    button->setObjectName(QStringLiteral("deviceType%1").arg(i));
    group_->addButton(button, i);
    layout->addWidget(button);
  }
  // Checking the first button up front makes selectedIndex() return 0, not -1, when the user
  // changes nothing.
  group_->button(0)->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

int DeviceTypeDialog::selectedIndex() const { return group_->checkedId(); }

void DeviceTypeDialog::setSelectedIndex(int index) {
  // An index with no button leaves the current choice unchanged.
  if (auto* button = group_->button(index)) button->setChecked(true);
}

}  // namespace orvix::shell
