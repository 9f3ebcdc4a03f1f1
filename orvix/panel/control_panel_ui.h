// The control panel's controls, in their order on the page, with their template captions.
// Built once; the panel puts the interface strings on them at start-up.
#pragma once

#include <array>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace orvix::panel {

class SliderRow;

struct ControlPanelUi {
  QPushButton* play;
  QGroupBox* sizeGroup;
  QComboBox* sizeList;
  QGroupBox* colorGroup;
  SliderRow* redGain;
  SliderRow* greenGain;
  SliderRow* blueGain;
  SliderRow* exposure;
  SliderRow* gamma;
  SliderRow* redOffset;
  SliderRow* greenOffset;
  SliderRow* blueOffset;
  QPushButton* autoWhiteBalance;
  QPushButton* autoExposure;
  QPushButton* generalSettings;
  QPushButton* specialSettings;
  QGroupBox* presetGroup;
  QPushButton* saveSettings;
  std::array<QRadioButton*, 4> presets;
  QButtonGroup* presetButtons;
  QPushButton* snapshot;
  QPushButton* record;
  QCheckBox* jpeg;
  QSpinBox* quality;
  QPushButton* lineProfile;
  QPushButton* noiseDetect;
  SliderRow* threshold;
  QPushButton* blackBalance;
  QCheckBox* previewCalibration;
  QCheckBox* saveCalibration;
  QPushButton* brightnessBalance;
  QCheckBox* brightnessPreview;
  QCheckBox* brightnessSave;

  // Lays the controls out on `page`, which becomes their parent.
  void Build(QWidget* page);
};

}  // namespace orvix::panel
