/*
 * Shows the preview and capture switches, a pause toggle and the capture-area navigator over the
 * control panel's borrowed state. Every change goes straight to the panel's fields and the camera
 * session, so OK and Cancel only close the dialog. Each handler first checks host_.session, so
 * without an open camera the widgets move but neither the settings nor the library change.
 */
#include "orvix/shell/dialogs/general_settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "orvix/session/camera_session.h"
#include "orvix/shell/tools/navigator_pane.h"

namespace orvix::shell {

namespace {
// The navigator's pane: the sensor's 4:3 shape, small enough for the dialog.
constexpr QSize kPaneSize(184, 138);
// The monochrome device type has no colour or raw options to switch.
constexpr int kMonochromeType = 6;
}  // namespace

GeneralSettingsDialog::GeneralSettingsDialog(SettingsDialogHost& host, QWidget* parent)
    : QDialog(parent),
      host_(host),
      raw_data_show_(new QCheckBox(QStringLiteral("预览原始数据"), this)),
      clear_view_(new QCheckBox(QStringLiteral("加入高清晰算法"), this)),
      bw_(new QCheckBox(QStringLiteral("黑白预览"), this)),
      up_down_(new QCheckBox(QStringLiteral("上下翻转"), this)),
      capture_raw_(new QCheckBox(QStringLiteral("采集原始图像"), this)),
      pause_(new QPushButton(QStringLiteral("暂停"), this)),
      pane_(new NavigatorPane(this)) {
  setWindowTitle(QStringLiteral("通用设置"));
  pause_->setCheckable(true);

  auto* group = new QGroupBox(QStringLiteral("采集 && 预览"), this);
  auto* groupLayout = new QVBoxLayout(group);
  for (QCheckBox* box : {raw_data_show_, clear_view_, bw_, up_down_, capture_raw_}) groupLayout->addWidget(box);

  // For device type 6 every switch is greyed out but still shows its stored value; the pause
  // button and the navigator stay usable.
  if (host_.deviceType == kMonochromeType)
    for (QCheckBox* box : {raw_data_show_, bw_, clear_view_, up_down_, capture_raw_}) box->setEnabled(false);

  profile::PanelSettings& s = host_.settings;
  raw_data_show_->setChecked(s.bRawDataShow);
  clear_view_->setChecked(s.bClearView);
  bw_->setChecked(s.bBW);
  up_down_->setChecked(s.bUpDown);
  capture_raw_->setChecked(s.bCaptureRaw);
  pause_->setChecked(host_.paused);

  connect(raw_data_show_, &QCheckBox::clicked, this, [this] { FlagClicked(raw_data_show_, host_.settings.bRawDataShow); });
  connect(clear_view_, &QCheckBox::clicked, this, [this] { FlagClicked(clear_view_, host_.settings.bClearView); });
  connect(bw_, &QCheckBox::clicked, this, [this] { FlagClicked(bw_, host_.settings.bBW); });
  connect(up_down_, &QCheckBox::clicked, this, [this] { FlagClicked(up_down_, host_.settings.bUpDown); });
  connect(capture_raw_, &QCheckBox::clicked, this, [this] { FlagClicked(capture_raw_, host_.settings.bCaptureRaw); });
  connect(pause_, &QPushButton::clicked, this, &GeneralSettingsDialog::PauseClicked);

  pane_->setFixedSize(kPaneSize);
  // The navigator starts from the panel's current capture area and reports each move through
  // captureOffsetChanged, handled by SetCaptureOffset.
  pane_->Attach(unsigned(host_.capInfo.OffsetH), unsigned(host_.capInfo.OffsetV), unsigned(host_.capInfo.Width),
                unsigned(host_.capInfo.Height));
  connect(pane_, &NavigatorPane::captureOffsetChanged, this, &GeneralSettingsDialog::SetCaptureOffset);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(pause_);
  layout->addWidget(pane_, 0, Qt::AlignHCenter);
  layout->addWidget(buttons);
  // The fixed size constraint holds the dialog at its layout's size hint, so the fixed-size pane
  // is never stretched.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

GeneralSettingsDialog::~GeneralSettingsDialog() = default;

void GeneralSettingsDialog::FlagClicked(QCheckBox* box, bool& panelFlag) {
  if (!host_.session) return;  // without a camera the boxes change and nothing else
  // Reading the box after the click makes panelFlag follow the new checked state; if
  // applyDisplayFlags is empty, only the setting changes.
  panelFlag = box->isChecked();
  if (host_.applyDisplayFlags) host_.applyDisplayFlags();
}

void GeneralSettingsDialog::PauseClicked() {
  if (!host_.session) return;
  host_.paused = pause_->isChecked();
  // The panel's flag follows the button first, then the library view is paused or resumed to
  // match.
  host_.session->pauseView(host_.paused);
}

void GeneralSettingsDialog::SetCaptureOffset(int offsetH, int offsetV) {
  if (!host_.session) return;
  CaptureRecord& record = host_.capInfo;
  if (offsetV < 0) offsetV = 0;
  // The navigator never sends a negative horizontal offset, but keep it on the sensor anyway.
  if (offsetH < 0) offsetH = 0;
  // Example: with Width 1280 and offsetH 900, 1280 + 900 exceeds 2048, so offsetH becomes 768 and
  // the area ends at the sensor's right edge.
  if (record.Width + offsetH > kSensorWidth) offsetH = kSensorWidth - record.Width;
  if (record.Height + offsetV > kSensorHeight) offsetV = kSensorHeight - record.Height;
  record.OffsetH = offsetH;
  record.OffsetV = offsetV;
  // The whole record is sent, with its size and Control byte, so the library takes the new offsets
  // along with the rest.
  host_.session->setCaptureRecord(record);
}

}  // namespace orvix::shell
