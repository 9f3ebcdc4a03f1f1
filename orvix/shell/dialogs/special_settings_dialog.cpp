/*
 * Offers the device-specific controls: focus motor and light level, auto focus, card detection
 * with its auto-save flag, the lens, light-source and sensitivity bits of the record's Control
 * byte, and four size-calibration registers. Each button acts at once through the host's session
 * or callbacks. Most handlers first call ReadControls to copy widget states and register fields
 * into members. done() stores the focus step and light level back into the panel settings.
 */
#include "orvix/shell/dialogs/special_settings_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

#include "orvix/session/camera_session.h"
#include "orvix/panel/control_bits.h"

namespace orvix::shell {

using panel::WithLens;
using panel::WithLightSource;
using panel::WithSensitivity;

namespace {

// The value is set after the range, so an out-of-range stored value is clamped into it.
QSpinBox* readOnlySpin(int low, int high, int value, QWidget* parent) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(low, high);
  spin->setValue(value);
  // The arrows set the value; the field only shows it.
  spin->findChild<QLineEdit*>()->setReadOnly(true);
  return spin;
}

// Button ids are the labels' positions from 0 upward, and the handlers pass them on as the source
// or level. No button starts checked, so checkedId() is -1 until the user picks one.
QGroupBox* radioGroup(const QString& title, const QStringList& labels, QButtonGroup* group, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* row = new QHBoxLayout(box);
  for (int i = 0; i < labels.size(); ++i) {
    auto* radio = new QRadioButton(labels[i], box);
    group->addButton(radio, i);
    row->addWidget(radio);
  }
  return box;
}

}  // namespace

SpecialSettingsDialog::SpecialSettingsDialog(SettingsDialogHost& host, QWidget* parent)
    : QDialog(parent),
      host_(host),
      focus_(readOnlySpin(1, 255, host.settings.nFocusStep & 0xFFFF, this)),
      light_(readOnlySpin(0, 10, host.settings.nLedValue & 0xFFFF, this)),
      auto_save_(new QCheckBox(QStringLiteral("自动保存侦测图像"), this)),
      light_source_(new QButtonGroup(this)),
      sensitivity_(new QButtonGroup(this)) {
  setWindowTitle(QStringLiteral("特殊设置"));
  // buttons_[i] gets labels[i], and button() indexes buttons_ by the Button value, so this order
  // has to match that enum.
  const char* labels[] = {"拉近", "拉远", "调节光强", "自动聚焦", "自动检测卡片", "切换镜头", "Read", "Write", "Reset"};
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i] = new QPushButton(QString::fromUtf8(labels[i]), this);
  button(CardDetect)->setCheckable(true);
  button(Lens)->setCheckable(true);
  auto_save_->setChecked(host_.settings.bSaveAutoDetect);

  // Orvane: focus motor and light.
  auto* orvane = new QGroupBox(QStringLiteral("Orvane"), this);
  auto* focusGroup = new QGroupBox(QStringLiteral("焦距调节"), orvane);
  auto* focusRow = new QHBoxLayout(focusGroup);
  focusRow->addWidget(focus_);
  focusRow->addWidget(button(ZoomIn));
  focusRow->addWidget(button(ZoomOut));
  auto* lightGroup = new QGroupBox(QStringLiteral("光源调节"), orvane);
  auto* lightRow = new QHBoxLayout(lightGroup);
  lightRow->addWidget(light_);
  lightRow->addWidget(button(ApplyLight));
  auto* orvaneLayout = new QVBoxLayout(orvane);
  orvaneLayout->addWidget(focusGroup);
  orvaneLayout->addWidget(lightGroup);
  orvaneLayout->addWidget(button(AutoFocus));

  auto* wistrel = new QGroupBox(QStringLiteral("Wistrel"), this);
  auto* wistrelLayout = new QVBoxLayout(wistrel);
  wistrelLayout->addWidget(button(CardDetect));
  wistrelLayout->addWidget(auto_save_);

  auto* pelmar = new QGroupBox(QStringLiteral("Pelmar"), this);
  auto* pelmarLayout = new QVBoxLayout(pelmar);
  pelmarLayout->addWidget(button(Lens));
  pelmarLayout->addWidget(radioGroup(QStringLiteral("切换光源"), {"UV", "IR", "VB"}, light_source_, pelmar));
  pelmarLayout->addWidget(radioGroup(QStringLiteral("灵敏度"), {"低", "中", "高"}, sensitivity_, pelmar));

  auto* registersForm = new QFormLayout;
  // The four edits map in order to registers_[0..3], which sizeCalibration fills or sends as
  // offsetH, offsetV, width and height.
  for (int i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit(QStringLiteral("0"), this);
    register_edits_[std::size_t(i)] = edit;
    registersForm->addRow(QStringLiteral("Serials%1:").arg(i), edit);
  }
  auto* transfer = new QHBoxLayout;
  for (Button b : {Read, Write, Reset}) transfer->addWidget(button(b));

  auto* closeBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(closeBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(closeBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(orvane);
  layout->addWidget(wistrel);
  layout->addWidget(pelmar);
  layout->addLayout(registersForm);
  layout->addLayout(transfer);
  layout->addWidget(closeBox);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(button(ZoomIn), &QPushButton::clicked, this, [this] { ZoomClicked(1); });
  connect(button(ZoomOut), &QPushButton::clicked, this, [this] { ZoomClicked(0); });
  connect(button(ApplyLight), &QPushButton::clicked, this, &SpecialSettingsDialog::ApplyLightClicked);
  connect(button(AutoFocus), &QPushButton::clicked, this, &SpecialSettingsDialog::AutoFocusClicked);
  connect(button(CardDetect), &QPushButton::clicked, this, &SpecialSettingsDialog::CardDetectClicked);
  connect(button(Lens), &QPushButton::clicked, this, &SpecialSettingsDialog::LensClicked);
  connect(auto_save_, &QCheckBox::clicked, this, &SpecialSettingsDialog::AutoSaveClicked);
  connect(light_source_, &QButtonGroup::idClicked, this, &SpecialSettingsDialog::LightSourceClicked);
  connect(sensitivity_, &QButtonGroup::idClicked, this, &SpecialSettingsDialog::SensitivityClicked);
  connect(button(Read), &QPushButton::clicked, this, &SpecialSettingsDialog::ReadClicked);
  connect(button(Write), &QPushButton::clicked, this, &SpecialSettingsDialog::WriteClicked);
  connect(button(Reset), &QPushButton::clicked, this, &SpecialSettingsDialog::ResetClicked);
}

SpecialSettingsDialog::~SpecialSettingsDialog() = default;

QPushButton* SpecialSettingsDialog::button(Button which) const { return buttons_[std::size_t(which)]; }

void SpecialSettingsDialog::done(int result) {
  // The panel keeps the focus step and light level for the next visit and the settings file.
  host_.settings.nFocusStep = focus_->value();
  host_.settings.nLedValue = light_->value();
  QDialog::done(result);
}

// The toggles and radio choices are always copied. The register loop stops at the first field that
// is not an integer from 0 to 65535: it warns, focuses that field and returns false, leaving that
// register and the ones after it at their previous values.
bool SpecialSettingsDialog::ReadControls() {
  lens_ = button(Lens)->isChecked();
  light_source_value_ = light_source_->checkedId();
  sensitivity_value_ = sensitivity_->checkedId();
  for (std::size_t i = 0; i < register_edits_.size(); ++i) {
    bool ok = false;
    // Surrounding spaces are trimmed, so " 12 " is accepted; the text is read as decimal, so
    // "0x10" is refused.
    const int value = register_edits_[i]->text().trimmed().toInt(&ok);
    if (!ok) {
      QMessageBox::warning(this, windowTitle(), QStringLiteral("请键入一个整数。"));
      register_edits_[i]->setFocus();
      return false;
    }
    if (value < 0 || value > std::numeric_limits<std::uint16_t>::max()) {
      QMessageBox::warning(this, windowTitle(), QStringLiteral("请键入 0 到 65535 之间的整数。"));
      register_edits_[i]->setFocus();
      return false;
    }
    registers_[i] = std::uint16_t(value);
  }
  return true;
}

void SpecialSettingsDialog::ShowRegisters() {
  for (std::size_t i = 0; i < register_edits_.size(); ++i) register_edits_[i]->setText(QString::number(registers_[i]));
}

void SpecialSettingsDialog::ApplyControl(std::uint8_t control) {
  // The new byte goes into the panel's record first, so the session call sends the whole updated
  // record.
  host_.capInfo.Control = control;
  if (host_.session) host_.session->setCaptureRecord(host_.capInfo);
}

void SpecialSettingsDialog::ZoomClicked(int direction) {
  ReadControls();
  // Direction 1 is zoom in and 0 is zoom out, as wired in the constructor; the spin box gives the
  // number of steps.
  if (host_.session) host_.session->moveFocus(focus_->value(), direction);
}

void SpecialSettingsDialog::ApplyLightClicked() {
  ReadControls();
  if (host_.session) host_.session->setLight(light_->value());
}

void SpecialSettingsDialog::AutoFocusClicked() {
  if (host_.session) host_.session->setAutoFocus(true);
}

void SpecialSettingsDialog::LensClicked() {
  ReadControls();
  if (!host_.session) return;
  ApplyControl(WithLens(host_.capInfo.Control, lens_));
}

void SpecialSettingsDialog::LightSourceClicked(int) {
  ReadControls();
  // The record changes also without a camera; only the library call needs one.
  ApplyControl(WithLightSource(host_.capInfo.Control, light_source_value_));
}

void SpecialSettingsDialog::SensitivityClicked(int) {
  if (!host_.session) return;
  ReadControls();
  ApplyControl(WithSensitivity(host_.capInfo.Control, sensitivity_value_));
}

void SpecialSettingsDialog::AutoSaveClicked() {
  ReadControls();
  if (!host_.session) return;
  // The flag is saved and reported only while a camera is open; the host's callback is optional
  // and may be empty.
  host_.settings.bSaveAutoDetect = auto_save_->isChecked();
  if (host_.saveAutoDetectChanged) host_.saveAutoDetectChanged(host_.settings.bSaveAutoDetect);
}

void SpecialSettingsDialog::CardDetectClicked() {
  ReadControls();
  // The host's card mode follows the toggle's new checked state, whether or not a camera is open.
  if (host_.setCardDetection) host_.setCardDetection(button(CardDetect)->isChecked());
}

void SpecialSettingsDialog::ReadClicked() {
  ReadControls();
  // With write false the library fills the four registers from the camera; without a camera they
  // keep their current values, which are then shown again.
  if (host_.session)
    host_.session->sizeCalibration(&registers_[0], &registers_[1], &registers_[2], &registers_[3], false);
  ShowRegisters();
}

void SpecialSettingsDialog::WriteClicked() {
  ReadControls();
  if (host_.session)
    host_.session->sizeCalibration(&registers_[0], &registers_[1], &registers_[2], &registers_[3], true);
}

void SpecialSettingsDialog::ResetClicked() {
  // Clears only the dialog's copies and fields; the camera is not written until Write is pressed.
  registers_.fill(0);
  ShowRegisters();
}

}  // namespace orvix::shell
