// "特殊设置": focus motor, light, automatic focus, card detection, lens, light source,
// sensitivity and the four size-calibration registers. Every action reaches the panel and the
// library at once; closing hands the focus step and light level back to the panel. Modal, GUI
// thread.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>

#include "orvix/shell/dialogs/settings_dialog_host.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QSpinBox;

namespace orvix::shell {

class SpecialSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  enum Button { ZoomIn, ZoomOut, ApplyLight, AutoFocus, CardDetect, Lens, Read, Write, Reset };

  SpecialSettingsDialog(SettingsDialogHost& host, QWidget* parent = nullptr);
  ~SpecialSettingsDialog() override;

  QPushButton* button(Button which) const;
  QCheckBox* autoSaveBox() const { return auto_save_; }
  QSpinBox* focusSpin() const { return focus_; }
  QSpinBox* lightSpin() const { return light_; }
  QButtonGroup* lightSourceGroup() const { return light_source_; }
  QButtonGroup* sensitivityGroup() const { return sensitivity_; }
  QLineEdit* registerEdit(int i) const { return register_edits_[std::size_t(i)]; }
  std::array<std::uint16_t, 4> registers() const { return registers_; }

  void done(int result) override;

 private:
  // Reads the controls into the members; an edit that holds no integer of 0..65535 is reported
  // and stops the reading there (it and the later edits keep their values). False then.
  bool ReadControls();
  void ShowRegisters();
  void ApplyControl(std::uint8_t control);

  void ZoomClicked(int direction);
  void ApplyLightClicked();
  void AutoFocusClicked();
  void LensClicked();
  void LightSourceClicked(int source);
  void SensitivityClicked(int level);
  void AutoSaveClicked();
  void CardDetectClicked();
  void ReadClicked();
  void WriteClicked();
  void ResetClicked();

  SettingsDialogHost& host_;
  // Members the controls are read into.
  bool lens_ = false;
  int light_source_value_ = -1;
  int sensitivity_value_ = -1;
  std::array<std::uint16_t, 4> registers_{};

  QSpinBox* focus_;
  QSpinBox* light_;
  QCheckBox* auto_save_;
  QButtonGroup* light_source_;
  QButtonGroup* sensitivity_;
  std::array<QLineEdit*, 4> register_edits_{};
  std::array<QPushButton*, 9> buttons_{};
};

}  // namespace orvix::shell
