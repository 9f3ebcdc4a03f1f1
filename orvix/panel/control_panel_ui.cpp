/*
 * Creates every widget of the control page in one top-to-bottom column and stores the pointers in
 * the ControlPanelUi fields that ControlPanel connects, reads and refreshes. Each widget is
 * parented to the page or to one of its group boxes, so it is deleted with the page. The ranges
 * fixed here are the bounds the panel's handlers rely on: gains 1 to 63, exposure 1 to 350, gamma
 * 1 to 200 in hundredths, offsets -255 to 255, threshold 0 to 255 and quality 1 to 100. PutStrings
 * later replaces several of the captions set here.
 */
#include "orvix/panel/control_panel_ui.h"

#include "orvix/panel/slider_row.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvix::panel {
namespace {

// A checkable push button; ControlPanel reads its checked state as an on/off flag.
QPushButton* Toggle(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setCheckable(true);
  return button;
}

// Value text for the gamma row: the position is in hundredths, so 150 shows as 1.50.
QString GammaText(int position) { return QString::number(position * 0.01, 'f', 2); }

}  // namespace

// Builds the widgets once into the given page; every pointer field is set before ControlPanel
// connects to it.
void ControlPanelUi::Build(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(6, 6, 6, 6);

  play = Toggle(QStringLiteral("Play"), page);
  play->setObjectName(QStringLiteral("play"));
  layout->addWidget(play);

  sizeGroup = new QGroupBox(QStringLiteral("尺寸"), page);
  sizeList = new QComboBox(sizeGroup);
  sizeList->setObjectName(QStringLiteral("sizeList"));
  (new QVBoxLayout(sizeGroup))->addWidget(sizeList);
  // The group box owns its own layout, so the temporary layout pointer above needs no keeping.
  layout->addWidget(sizeGroup);

  colorGroup = new QGroupBox(QStringLiteral("色彩调节"), page);
  auto* color = new QVBoxLayout(colorGroup);
  redGain = new SliderRow(QStringLiteral("红增益："), 1, 63, colorGroup);
  greenGain = new SliderRow(QStringLiteral("绿增益："), 1, 63, colorGroup);
  blueGain = new SliderRow(QStringLiteral("兰增益："), 1, 63, colorGroup);
  exposure = new SliderRow(QStringLiteral("曝光："), 1, 350, colorGroup);
  gamma = new SliderRow(QStringLiteral("伽马值："), 1, 200, colorGroup, &GammaText);
  redOffset = new SliderRow(QStringLiteral("红偏移："), -255, 255, colorGroup);
  greenOffset = new SliderRow(QStringLiteral("绿偏移："), -255, 255, colorGroup);
  blueOffset = new SliderRow(QStringLiteral("蓝偏移："), -255, 255, colorGroup);
  // One table gives the eight colour rows their object names while adding them to the layout in
  // this order.
  const std::array<std::pair<SliderRow*, const char*>, 8> rows{{{redGain, "redGain"},
                                                                {greenGain, "greenGain"},
                                                                {blueGain, "blueGain"},
                                                                {exposure, "exposure"},
                                                                {gamma, "gamma"},
                                                                {redOffset, "redOffset"},
                                                                {greenOffset, "greenOffset"},
                                                                {blueOffset, "blueOffset"}}};
  for (const auto& [row, name] : rows) {
    row->setObjectName(QLatin1String(name));
    color->addWidget(row);
  }
  auto* autoButtons = new QGridLayout;
  autoWhiteBalance = new QPushButton(QStringLiteral("自动白平衡"), colorGroup);
  autoExposure = new QPushButton(QStringLiteral("自动曝光"), colorGroup);
  generalSettings = new QPushButton(QStringLiteral("通用设置"), colorGroup);
  specialSettings = new QPushButton(QStringLiteral("特殊设置"), colorGroup);
  autoWhiteBalance->setObjectName(QStringLiteral("autoWhiteBalance"));
  autoExposure->setObjectName(QStringLiteral("autoExposure"));
  generalSettings->setObjectName(QStringLiteral("generalSettings"));
  specialSettings->setObjectName(QStringLiteral("specialSettings"));
  autoButtons->addWidget(autoWhiteBalance, 0, 0);
  autoButtons->addWidget(autoExposure, 0, 1);
  autoButtons->addWidget(generalSettings, 1, 0);
  autoButtons->addWidget(specialSettings, 1, 1);
  color->addLayout(autoButtons);
  layout->addWidget(colorGroup);

  presetGroup = new QGroupBox(QStringLiteral("预设置"), page);
  auto* presetRow = new QHBoxLayout(presetGroup);
  saveSettings = new QPushButton(QStringLiteral("保存设置"), presetGroup);
  saveSettings->setObjectName(QStringLiteral("saveSettings"));
  presetRow->addWidget(saveSettings);
  presetButtons = new QButtonGroup(presetGroup);
  // Button ids 0 to 3 match nPreSetting, and presets[i] holds the same buttons so RefreshControls
  // can check one directly.
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(QString(QChar(u'A' + i)), presetGroup);
    radio->setObjectName(QStringLiteral("preset%1").arg(QChar(u'A' + i)));
    presets[static_cast<std::size_t>(i)] = radio;
    presetButtons->addButton(radio, i);
    presetRow->addWidget(radio);
  }
  layout->addWidget(presetGroup);

  auto* capture = new QGridLayout;
  snapshot = new QPushButton(QStringLiteral("快照"), page);
  snapshot->setObjectName(QStringLiteral("snapshot"));
  record = Toggle(QStringLiteral("录影"), page);
  record->setObjectName(QStringLiteral("record"));
  jpeg = new QCheckBox(QStringLiteral("Jpeg采集"), page);
  jpeg->setObjectName(QStringLiteral("jpeg"));
  quality = new QSpinBox(page);
  quality->setObjectName(QStringLiteral("quality"));
  // The range keeps ReadControls' jpegQuality within 1 to 100; 75 holds until RefreshControls
  // shows the state's value.
  quality->setRange(1, 100);
  quality->setValue(75);
  capture->addWidget(snapshot, 0, 0);
  capture->addWidget(record, 0, 1);
  capture->addWidget(jpeg, 1, 0);
  auto* qualityRow = new QHBoxLayout;
  qualityRow->addWidget(new QLabel(QStringLiteral("质量:"), page));
  qualityRow->addWidget(quality, 1);
  capture->addLayout(qualityRow, 1, 1);
  layout->addLayout(capture);

  auto* measure = new QHBoxLayout;
  lineProfile = Toggle(QStringLiteral("校正"), page);
  lineProfile->setObjectName(QStringLiteral("lineProfile"));
  noiseDetect = Toggle(QStringLiteral("噪点检测"), page);
  noiseDetect->setObjectName(QStringLiteral("noiseDetect"));
  measure->addWidget(lineProfile);
  measure->addWidget(noiseDetect);
  layout->addLayout(measure);
  // The caption and the trailing label show the low and high ends of the threshold range on either
  // side of the slider.
  threshold = new SliderRow(QStringLiteral("0"), 0, 255, page);
  threshold->setObjectName(QStringLiteral("threshold"));
  threshold->caption()->setMinimumWidth(0);
  auto* thresholdRow = new QHBoxLayout;
  thresholdRow->addWidget(new QLabel(QStringLiteral("阈值:"), page));
  thresholdRow->addWidget(threshold, 1);
  thresholdRow->addWidget(new QLabel(QStringLiteral("255"), page));
  layout->addLayout(thresholdRow);

  auto* calibration = new QGridLayout;
  blackBalance = new QPushButton(QStringLiteral("黑平衡"), page);
  blackBalance->setObjectName(QStringLiteral("blackBalance"));
  previewCalibration = new QCheckBox(QStringLiteral("预览和保存时校正"), page);
  previewCalibration->setObjectName(QStringLiteral("previewCalibration"));
  saveCalibration = new QCheckBox(QStringLiteral("只有保存时校正"), page);
  saveCalibration->setObjectName(QStringLiteral("saveCalibration"));
  brightnessBalance = new QPushButton(QStringLiteral("亮度均衡"), page);
  brightnessBalance->setObjectName(QStringLiteral("brightnessBalance"));
  brightnessPreview = new QCheckBox(QStringLiteral("预览和保存时均衡"), page);
  brightnessPreview->setObjectName(QStringLiteral("brightnessPreview"));
  brightnessSave = new QCheckBox(QStringLiteral("只有保存时均衡"), page);
  brightnessSave->setObjectName(QStringLiteral("brightnessSave"));
  // Each balance button spans two grid rows, next to its pair of check boxes.
  calibration->addWidget(blackBalance, 0, 0, 2, 1);
  calibration->addWidget(previewCalibration, 0, 1);
  calibration->addWidget(saveCalibration, 1, 1);
  calibration->addWidget(brightnessBalance, 2, 0, 2, 1);
  calibration->addWidget(brightnessPreview, 2, 1);
  calibration->addWidget(brightnessSave, 3, 1);
  layout->addLayout(calibration);
  // The stretch keeps the controls packed at the top when the page is taller than they need.
  layout->addStretch(1);
}

}  // namespace orvix::panel
