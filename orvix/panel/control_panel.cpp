/*
 * Builds the frame window's control page and ties its widgets to the camera session and the stored
 * panel settings. The constructor only builds and wires the widgets; Initialize loads strings and
 * settings, fixes the size index, opens the session and starts the frame-rate timer, and Teardown
 * saves the settings and releases everything in reverse. Handlers share PanelState: ReadControls
 * copies widget states into it, the handler changes the capture record or settings and pushes them
 * to the session, and RefreshControls writes the state back with signals blocked, then republishes
 * the scan parameters and picture layout. Before a change of size or depth the line profile and
 * noise scans are stopped.
 */
#include "orvix/panel/control_panel.h"

#include "orvix/panel/card_detector.h"
#include "orvix/panel/control_bits.h"
#include "orvix/panel/device_types.h"
#include "orvix/panel/slider_row.h"
#include "orvix/profile/settings_file.h"
#include "orvix/resources/resources.h"
#include "orvix/session/camera_status.h"
#include "orvix/shell/frame_services.h"
#include "orvix/shell/tools/line_profile_dialog.h"
#include "orvix/shell/trace.h"
#include "orvix/shell/wheel_keys.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QWheelEvent>

namespace orvix::panel {

namespace {
// Period of the frame-rate timer in milliseconds, so UpdateFrameRate refreshes the status-bar rate
// once a second.
constexpr int kFrameRateMs = 1000;
}  // namespace

ControlPanel::ControlPanel(profile::SettingsFile& settings, shell::FrameServices& frame,
                           int deviceType, std::uint16_t languageId, PanelPlugins plugins,
                           QWidget* parent)
    : QWidget(parent),
      settings_file_(settings),
      frame_(frame),
      device_type_(deviceType),
      language_id_(languageId),
      plugins_(std::move(plugins)) {
  setObjectName(QStringLiteral("controlPanel"));
  // The widgets must exist before ConnectControls and the event-filter loop below, which reach
  // them through ui_ and findChildren.
  ui_.Build(this);
  ConnectControls();
  // The interval is set here, but the timer is started only in Initialize and only once a camera
  // has opened.
  rate_timer_.setInterval(kFrameRateMs);
  connect(&rate_timer_, &QTimer::timeout, this, &ControlPanel::UpdateFrameRate);
  // Auto connections: if the relay emits from another thread, Qt queues the call so the handlers
  // still run on this object's thread.
  connect(&session_.relay(), &CallbackRelay::whiteBalanceDone, this,
          &ControlPanel::OnWhiteBalanceDone);
  connect(&session_.relay(), &CallbackRelay::exposureDone, this, &ControlPanel::OnExposureDone);
  // Wheel steps over any control of the page go to the focus and LED actions while a camera is
  // open, not to the control under the pointer.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  // The page itself is filtered too, so a wheel over its bare area is caught; the loop above
  // reaches only the children that exist at construction.
  installEventFilter(this);
}

// Teardown guards itself with torn_down_, so after an explicit call this does nothing.
ControlPanel::~ControlPanel() { Teardown(); }

// Runs once from the constructor, before Initialize, so every handler can fire without a camera;
// most of them check hasCamera first.
void ControlPanel::ConnectControls() {
  connect(ui_.play, &QPushButton::clicked, this, &ControlPanel::OnPlayClicked);
  connect(ui_.sizeList, &QComboBox::activated, this, &ControlPanel::ChooseResolution);
  // All nine slider rows share one handler; the lambda captures the row so OnSliderMoved can tell
  // which one moved.
  for (SliderRow* row : {ui_.redGain, ui_.greenGain, ui_.blueGain, ui_.exposure, ui_.gamma,
                         ui_.redOffset, ui_.greenOffset, ui_.blueOffset, ui_.threshold})
    connect(row, &SliderRow::moved, this, [this, row](int position) { OnSliderMoved(row, position); });
  connect(ui_.autoWhiteBalance, &QPushButton::clicked, this, &ControlPanel::ToggleAutoWhiteBalance);
  connect(ui_.autoExposure, &QPushButton::clicked, this, &ControlPanel::ToggleAutoExposure);
  // Both scans stop before the settings dialog runs, since it may change size or depth; afterwards
  // the card detector gets the format again: 8 bits with black-and-white or raw capture, else 24.
  connect(ui_.generalSettings, &QPushButton::clicked, this, [this] {
    if (!hasCamera()) return;
    SetNoiseDetection(false);
    SetLineProfile(false);
    if (plugins_.runGeneralSettings) plugins_.runGeneralSettings(*this);
    if (card_)
      card_->SetFormat(state_.capInfo.Width, state_.capInfo.Height,
                       state_.settings.bBW || state_.settings.bCaptureRaw ? 8 : 24);
    RefreshControls();
  });
  // Unlike general settings this has no camera check; only a refresh follows the plugin.
  connect(ui_.specialSettings, &QPushButton::clicked, this, [this] {
    if (plugins_.runSpecialSettings) plugins_.runSpecialSettings(*this);
    RefreshControls();
  });
  connect(ui_.saveSettings, &QPushButton::clicked, this, &ControlPanel::SavePresetNow);
  connect(ui_.presetButtons, &QButtonGroup::idClicked, this, &ControlPanel::LoadPresetAndApply);
  connect(ui_.snapshot, &QPushButton::clicked, this, &ControlPanel::Snapshot);
  connect(ui_.record, &QPushButton::clicked, this, &ControlPanel::ToggleRecording);
  // Line profile and noise detection exclude each other. Any click here ends the noise scan first,
  // so with noise detection on, checking the line profile stops the scan and then opens the
  // dialog.
  connect(ui_.lineProfile, &QPushButton::clicked, this, [this](bool on) {
    ReadControls();
    if (state_.noiseDetect) SetNoiseDetection(false);
    SetLineProfile(on);
    RefreshControls();
  });
  connect(ui_.noiseDetect, &QPushButton::clicked, this, [this](bool on) {
    ReadControls();
    // Without a camera the click is undone: the state is forced off and RefreshControls unchecks
    // the button.
    if (!hasCamera()) {
      state_.noiseDetect = false;
      RefreshControls();
      return;
    }
    if (state_.lineProfile) SetLineProfile(false);
    SetNoiseDetection(on);
    RefreshControls();
  });
  connect(ui_.blackBalance, &QPushButton::clicked, this, &ControlPanel::BlackBalance);
  connect(ui_.brightnessBalance, &QPushButton::clicked, this, &ControlPanel::BrightnessBalance);
  // Either box of the pair sends both of its current flags, freshly read by ReadControls, to the
  // session.
  for (QCheckBox* box : {ui_.previewCalibration, ui_.saveCalibration}) {
    connect(box, &QCheckBox::clicked, this, [this] {
      if (!hasCamera()) return;
      ReadControls();
      session_.noiseCalibration({}, state_.settings.bPreviewCalibration,
                                state_.settings.bSaveCalibration);
    });
  }
  // The same pattern for brightness balance: either box resends both of its flags.
  for (QCheckBox* box : {ui_.brightnessPreview, ui_.brightnessSave}) {
    connect(box, &QCheckBox::clicked, this, [this] {
      if (!hasCamera()) return;
      ReadControls();
      session_.brightnessCalibration({}, state_.brightnessPreview, state_.brightnessSave);
    });
  }
  // The JPEG options only update state_; nothing is sent to the session here.
  connect(ui_.jpeg, &QCheckBox::clicked, this, &ControlPanel::ReadControls);
  connect(ui_.quality, &QSpinBox::valueChanged, this, &ControlPanel::ReadControls);
}

// Start-up, in an order that matters: the size list exists before the stored size is checked
// against it, and the capture record is filled from the settings and given its buffer before the
// session is opened with it. A second call returns at once.
void ControlPanel::Initialize() {
  if (initialized_) return;
  initialized_ = true;

  // 1. The device type's list, buttons and locks.
  FillSizeList();
  const DeviceTypeInfo type = DeviceType(device_type_);
  // Only a known device type decides the special-settings button; any other type leaves it as
  // built.
  if (device_type_ >= 0 && device_type_ <= kMonochromeType)
    ui_.specialSettings->setEnabled(type.specialSettings);
  // Monochrome devices drive all three channels from the red controls, so the other channel
  // controls and the colour-only buttons are disabled.
  if (type.monochrome) {
    for (QWidget* w : {static_cast<QWidget*>(ui_.greenGain), static_cast<QWidget*>(ui_.blueGain),
                       static_cast<QWidget*>(ui_.greenOffset),
                       static_cast<QWidget*>(ui_.blueOffset),
                       static_cast<QWidget*>(ui_.autoWhiteBalance),
                       static_cast<QWidget*>(ui_.specialSettings)})
      w->setEnabled(false);
  }

  // 2. Interface strings and settings, then what loading implies.
  strings_ = profile::LoadInterfaceStrings(settings_file_, language_id_);
  profile::PanelSettings& s = state_.settings;
  // The loaded gains, offsets and exposure are copied into the capture record, which is what
  // session_.open receives below.
  profile::LoadPanelSettings(settings_file_, s);
  state_.capInfo.Gain[0] = s.RedGain;
  state_.capInfo.Gain[1] = s.GreenGain;
  state_.capInfo.Gain[2] = s.BlueGain;
  state_.capInfo.OffsetH = s.OffsetX;
  state_.capInfo.OffsetV = s.OffsetY;
  state_.capInfo.Exposure = s.Exposure;
  // Light source and sensitivity are folded into the record's Control word before the open.
  SetLightSource(s.nLightSelect);
  SetSensitivity(s.nSensitive);
  AllocateBuffers();

  // 3. Captions.
  PutStrings();

  // 4. The stored size, brought into the list so that a size of the table is always in force.
  const int entries = ui_.sizeList->count();
  // Example: with 5 entries, a stored nSize of 7 or -1 becomes 4, the last entry. An empty list
  // leaves the index as stored.
  if (entries > 0 && (s.nSize < 0 || s.nSize >= entries)) {
    Trace(QStringLiteral("nSize %1 is not in this device's list; using %2").arg(s.nSize).arg(entries - 1));
    s.nSize = entries - 1;
  }
  ui_.sizeList->setCurrentIndex(s.nSize);
  // Sets Width and Height and clamps the offsets even without a camera, so the record that is
  // opened holds a window on the sensor.
  ApplyResolution(s.nSize);

  // 5. Monochrome: one gain and one offset for all three channels, raw grey pictures.
  if (type.monochrome) ApplyMonochrome();

  // 6. Gains, exposure, gamma.
  ShowSliders();

  // Offsets and threshold show their values with or without a camera.
  ui_.redOffset->Show(s.RedOffset);
  ui_.greenOffset->Show(s.GreenOffset);
  ui_.blueOffset->Show(s.BlueOffset);
  ui_.threshold->Show(s.nNoiseValue);

  // 7. The camera.
  const int status = session_.open(state_.capInfo);
  // On failure a modal warning names the cause, and the page stays usable offline: the controls
  // are refreshed, but the timer, card detection and view never start.
  if (status != StatusOk) {
    ShowNoCamera(status);
    RefreshControls();
    return;
  }

  // 8. Card detection.
  if (plugins_.makeCardDetector) {
    // The detector is created only with an open camera; ApplyDisplayFlags also hands it the
    // current format.
    card_ = plugins_.makeCardDetector(*this);
    if (card_) ApplyDisplayFlags();
  }

  // 9.-11. Stopped, the frame-rate timer, the size in force.
  SetPlayState(false);
  // ChooseResolution then re-reads the controls, stops the scans, and sends the record and a
  // full-picture view placement to the session.
  rate_timer_.start();
  ChooseResolution(ui_.sizeList->currentIndex());

  // 12. Colour offsets.
  session_.enableColorOffset(s.RedOffset, s.GreenOffset, s.BlueOffset, true);

  // 14.
  RefreshControls();
}

// Signals are blocked so that clearing and refilling the list emits no index-change signals. A
// device type outside the table leaves the list empty.
void ControlPanel::FillSizeList() {
  const QSignalBlocker block(ui_.sizeList);
  ui_.sizeList->clear();
  if (device_type_ < 0 || device_type_ > kMonochromeType) return;
  ui_.sizeList->addItems(SizeTexts(DeviceType(device_type_).listEntries));
}

// Replaces the built-in captions with the loaded interface strings, but only for the controls
// listed here.
void ControlPanel::PutStrings() {
  ui_.generalSettings->setText(strings_.property);
  ui_.snapshot->setText(strings_.stillCapture);
  ui_.redGain->caption()->setText(strings_.rGain);
  ui_.greenGain->caption()->setText(strings_.gGain);
  ui_.blueGain->caption()->setText(strings_.bGain);
  ui_.exposure->caption()->setText(strings_.exposure);
  ui_.gamma->caption()->setText(strings_.gamma);
  ui_.blackBalance->setText(strings_.blackBalance);
  ui_.previewCalibration->setText(strings_.previewCal);
  ui_.saveCalibration->setText(strings_.saveCal);
  ui_.colorGroup->setTitle(strings_.colorAjust);
  ui_.presetGroup->setTitle(strings_.preSetting);
  ui_.saveSettings->setText(strings_.saveSetting);
}

// Copies the red gain and offset to the other channels and forces raw display, flip and raw
// capture on. It changes only the state; the session hears of it later. Initialize runs it after
// loading the settings, so the stored red values win.
void ControlPanel::ApplyMonochrome() {
  profile::PanelSettings& s = state_.settings;
  state_.capInfo.Gain[1] = state_.capInfo.Gain[2] = state_.capInfo.Gain[0];
  s.GreenOffset = s.BlueOffset = s.RedOffset;
  s.bRawDataShow = s.bUpDown = s.bCaptureRaw = true;
}

// Gamma is kept in hundredths, so position 100 reads as 1.00.
void ControlPanel::ShowSliders() {
  ui_.redGain->Show(state_.capInfo.Gain[0]);
  ui_.greenGain->Show(state_.capInfo.Gain[1]);
  ui_.blueGain->Show(state_.capInfo.Gain[2]);
  ui_.exposure->Show(state_.capInfo.Exposure);
  ui_.gamma->Show(state_.settings.nGamma);
}

void ControlPanel::AllocateBuffers() {
  // Once: every later capture reuses them, and the library only ever copies into them.
  if (!state_.rawBuffer) state_.rawBuffer = std::make_unique<std::uint8_t[]>(kRawBufferBytes);
  if (!state_.rgbBuffer) state_.rgbBuffer = std::make_unique<std::uint8_t[]>(kRgbBufferBytes);
  // The record always points at the raw buffer, so the session writes captures there.
  state_.capInfo.Buffer = state_.rawBuffer.get();
}

// The cause goes to the trace as well; exec blocks until the box is closed.
void ControlPanel::ShowNoCamera(int status) {
  Trace(QStringLiteral("no camera: %1").arg(statusCause(status)));
  QMessageBox box(QMessageBox::Warning, strings_.title,
                  strings_.noDevice + QStringLiteral("\n\n") + statusCause(status),
                  QMessageBox::Ok);
  box.setObjectName(QStringLiteral("noDeviceBox"));
  box.exec();
}

// Order: the timer stops so no rate queries reach a closing session, detection and the line
// profile are released, the settings are saved only if Initialize ran, and then the session closes
// before its buffers are freed.
void ControlPanel::Teardown() {
  if (torn_down_) return;
  torn_down_ = true;
  rate_timer_.stop();
  // Card detection ends with its owner (worker first, then its window); the view is not
  // restarted on the way out.
  state_.cardDetect = false;
  card_.reset();
  line_profile_.reset();
  if (initialized_) {
    profile::PanelSettings& s = state_.settings;
    // The record holds the live gains, offsets and exposure; they are copied back so the saved
    // file matches the sliders.
    CopyRecordToSettings();
    profile::SavePanelSettings(settings_file_, s);
  }
  // The camera goes before the buffers it was given.
  session_.close();
  state_.capInfo.Buffer = nullptr;
  state_.rawBuffer.reset();
  state_.rgbBuffer.reset();
}

// The inverse of RefreshControls for the checkable controls and the quality box. Slider values are
// not read here, because OnSliderMoved stores them as they move.
void ControlPanel::ReadControls() {
  profile::PanelSettings& s = state_.settings;
  state_.play = ui_.play->isChecked();
  state_.record = ui_.record->isChecked();
  state_.lineProfile = ui_.lineProfile->isChecked();
  state_.noiseDetect = ui_.noiseDetect->isChecked();
  state_.jpeg = ui_.jpeg->isChecked();
  // The spin box refuses anything outside 1..100 as it is typed.
  state_.jpegQuality = ui_.quality->value();
  s.bPreviewCalibration = ui_.previewCalibration->isChecked();
  s.bSaveCalibration = ui_.saveCalibration->isChecked();
  state_.brightnessPreview = ui_.brightnessPreview->isChecked();
  state_.brightnessSave = ui_.brightnessSave->isChecked();
  // With no preset button checked, checkedId is -1 and the stored preset index is kept.
  if (ui_.presetButtons->checkedId() >= 0) s.nPreSetting = ui_.presetButtons->checkedId();
}

// Each button is set under a signal blocker, so showing the state never re-runs the clicked
// handlers.
void ControlPanel::RefreshControls() {
  const profile::PanelSettings& s = state_.settings;
  const auto set = [](QAbstractButton* button, bool on) {
    const QSignalBlocker block(button);
    button->setChecked(on);
  };
  set(ui_.play, state_.play);
  set(ui_.record, state_.record);
  set(ui_.lineProfile, state_.lineProfile);
  set(ui_.noiseDetect, state_.noiseDetect);
  set(ui_.jpeg, state_.jpeg);
  set(ui_.previewCalibration, s.bPreviewCalibration);
  set(ui_.saveCalibration, s.bSaveCalibration);
  set(ui_.brightnessPreview, state_.brightnessPreview);
  set(ui_.brightnessSave, state_.brightnessSave);
  // Only indexes 0 to 3 match one of the four preset buttons; any other value leaves the group as
  // it is.
  if (s.nPreSetting >= 0 && s.nPreSetting < 4) set(ui_.presets[static_cast<std::size_t>(s.nPreSetting)], true);
  {
    const QSignalBlocker block(ui_.quality);
    ui_.quality->setValue(state_.jpegQuality);
  }
  ui_.redGain->SetValueText(state_.capInfo.Gain[0]);
  ui_.greenGain->SetValueText(state_.capInfo.Gain[1]);
  ui_.blueGain->SetValueText(state_.capInfo.Gain[2]);
  ui_.exposure->SetValueText(state_.capInfo.Exposure);
  ui_.gamma->SetValueText(s.nGamma);
  ui_.redOffset->SetValueText(s.RedOffset);
  ui_.greenOffset->SetValueText(s.GreenOffset);
  ui_.blueOffset->SetValueText(s.BlueOffset);
  ui_.threshold->SetValueText(s.nNoiseValue);
  UpdateScanParams();
}

// Publishes size, depth and threshold to the atomics that the noise scan reads on the capture
// thread. pictureLayoutChanged is emitted only when the layout differs from the last one
// announced, so repeated refreshes do not resend it.
void ControlPanel::UpdateScanParams() {
  scan_width_ = state_.capInfo.Width;
  scan_height_ = state_.capInfo.Height;
  scan_bits_ = PictureBits();
  scan_threshold_ = state_.settings.nNoiseValue;
  const shell::PictureLayout layout = pictureLayout();
  if (layout != announced_layout_) {
    announced_layout_ = layout;
    emit pictureLayoutChanged(layout);
  }
}

shell::PictureLayout ControlPanel::pictureLayout() const {
  return {state_.capInfo.Width, state_.capInfo.Height, PictureBits()};
}

// Example: a colour camera with neither flag set gives 24; a monochrome device after
// ApplyMonochrome has bRawDataShow set and gives 8.
int ControlPanel::PictureBits() const {
  return state_.settings.bBW || state_.settings.bRawDataShow ? 8 : 24;
}

// Stores the position in the record or the settings, updates the value text and, with a camera,
// sends the change to the session; the closing RefreshControls also republishes the scan
// parameters.
void ControlPanel::OnSliderMoved(SliderRow* row, int position) {
  profile::PanelSettings& s = state_.settings;
  CaptureRecord& c = state_.capInfo;
  const bool camera = hasCamera();
  // The threshold needs no camera: it goes straight into the atomic the scan reads and returns
  // before the refresh.
  if (row == ui_.threshold) {
    s.nNoiseValue = position;
    row->SetValueText(position);
    scan_threshold_ = position;
    return;
  }
  if (row == ui_.redGain) {
    // Gains are stored as bytes; the rows are built with the range 1 to 63, so the cast keeps the
    // value.
    c.Gain[0] = static_cast<std::uint8_t>(position);
    // On monochrome devices the red gain also sets green and blue, and their rows are moved to
    // match.
    if (DeviceType(device_type_).monochrome) {
      c.Gain[1] = c.Gain[2] = c.Gain[0];
      ui_.greenGain->Show(c.Gain[1]);
      ui_.blueGain->Show(c.Gain[2]);
    }
    row->SetValueText(position);
    if (camera) session_.setCaptureRecord(c);
  } else if (row == ui_.greenGain || row == ui_.blueGain) {
    c.Gain[row == ui_.greenGain ? 1 : 2] = static_cast<std::uint8_t>(position);
    row->SetValueText(position);
    if (camera) session_.setCaptureRecord(c);
  } else if (row == ui_.exposure) {
    c.Exposure = position;
    row->SetValueText(position);
    if (camera) session_.setCaptureRecord(c);
  } else if (row == ui_.gamma) {
    s.nGamma = position;
    row->SetValueText(position);
    // Gamma positions are hundredths, so position 150 sends 1.5.
    if (camera) session_.setGamma(static_cast<float>(position * 0.01), true);
  } else if (row == ui_.redOffset) {
    // Without a camera the red offset is neither stored nor shown.
    if (!camera) return;
    s.RedOffset = position;
    row->SetValueText(position);
    if (DeviceType(device_type_).monochrome) {
      s.GreenOffset = s.BlueOffset = s.RedOffset;
      ui_.greenOffset->Show(s.GreenOffset);
      ui_.blueOffset->Show(s.BlueOffset);
    }
    session_.enableColorOffset(s.RedOffset, s.GreenOffset, s.BlueOffset, true);
  } else if (row == ui_.greenOffset || row == ui_.blueOffset) {
    (row == ui_.greenOffset ? s.GreenOffset : s.BlueOffset) = position;
    if (!camera) return;
    row->SetValueText(position);
    session_.enableColorOffset(s.RedOffset, s.GreenOffset, s.BlueOffset, true);
  }
  if (camera) RefreshControls();
}

// An invalid size leaves Width and Height unchanged. The offsets are then clamped so the window
// stays on the sensor. Example with a sensor 1280 wide: OffsetH 800 plus Width 1024 is 1824, which
// is more than 1280, so OffsetH becomes 256.
void ControlPanel::ApplyResolution(int index) {
  CaptureRecord& c = state_.capInfo;
  const QSize size = SizeOf(LimitSizeIndex(device_type_, index));
  if (size.isValid()) {
    c.Width = size.width();
    c.Height = size.height();
  }
  if (static_cast<unsigned>(c.OffsetH) + static_cast<unsigned>(c.Width) > unsigned{kSensorWidth})
    c.OffsetH = kSensorWidth - c.Width;
  if (static_cast<unsigned>(c.OffsetV) + static_cast<unsigned>(c.Height) > unsigned{kSensorHeight})
    c.OffsetV = kSensorHeight - c.Height;
  if (card_) card_->SetFormat(c.Width, c.Height, state_.settings.bBW || state_.settings.bCaptureRaw ? 8 : 24);
}

// Runs from the size list and from Initialize; without a camera it does nothing.
void ControlPanel::ChooseResolution(int listIndex) {
  if (!hasCamera()) return;
  ReadControls();
  profile::PanelSettings& s = state_.settings;
  // An empty choice keeps the size in force rather than storing an index of no entry.
  if (listIndex >= 0) s.nSize = listIndex;
  // A frame of the old size may still be on its way: the scans that assume a size stop first.
  if (state_.noiseDetect) SetNoiseDetection(false);
  // This runs whether or not the profile is on, and it also destroys any open dialog.
  SetLineProfile(false);
  ApplyResolution(s.nSize);
  // The record goes to the session first, then the view placement is reset to the whole new
  // picture at the origin.
  session_.setCaptureRecord(state_.capInfo);
  session_.setViewPlacement({0, 0, state_.capInfo.Width, state_.capInfo.Height});
  RefreshControls();
}

// Without a camera the toggle is forced back off.
void ControlPanel::OnPlayClicked(bool checked) {
  if (!hasCamera()) {
    state_.play = false;
    RefreshControls();
    return;
  }
  ReadControls();
  SetPlayState(checked);
}

// The button is set under a blocker, so code can call this without re-entering OnPlayClicked; the
// icon then follows the state.
void ControlPanel::SetPlayState(bool play) {
  if (!hasCamera()) return;
  state_.play = play;
  {
    const QSignalBlocker block(ui_.play);
    ui_.play->setChecked(play);
  }
  ui_.play->setIcon(QIcon(QString::fromLatin1(play ? kPlayIcon : kStopIcon)));
  const profile::PanelSettings& s = state_.settings;
  if (play) {
    // While card detection holds the camera the live view is not started, although the state and
    // the button already show playing.
    if (state_.cardDetect) return;
    session_.setCaptureRecord(state_.capInfo);
    // The record was pushed just before, so the view opens with the current size and gains at the
    // stored window position.
    session_.startView(strings_.title, kViewWindowStyle, s.VideoLeft, s.VideoTop, s.VideoWidth,
                       s.VideoHeight);
    state_.paused = false;
  } else {
    // Stopping ends both scans before the view goes away.
    if (state_.noiseDetect) {
      SetNoiseDetection(false);
      RefreshControls();
    }
    SetLineProfile(false);
    RefreshControls();
    session_.stopView();
  }
}

// Parameters 0 to 3 carry the four display flags in this order. The scan parameters are
// republished because bBW and bRawDataShow change PictureBits.
void ControlPanel::ApplyDisplayFlags() {
  if (!hasCamera()) return;
  const profile::PanelSettings& s = state_.settings;
  session_.setParam(0, s.bBW);
  session_.setParam(1, s.bRawDataShow);
  session_.setParam(2, s.bClearView);
  session_.setParam(3, s.bUpDown);
  UpdateScanParams();
  if (card_) card_->SetFormat(state_.capInfo.Width, state_.capInfo.Height, s.bBW || s.bCaptureRaw ? 8 : 24);
}

void ControlPanel::SetLightSource(int light) {
  // Only the record's Control word changes; the session receives it with the next
  // setCaptureRecord.
  state_.capInfo.Control = WithLightSource(state_.capInfo.Control, light);
}

void ControlPanel::SetSensitivity(int sensitivity) {
  state_.capInfo.Control = WithSensitivity(state_.capInfo.Control, sensitivity);
}

void ControlPanel::SetCardDetection(bool on) {
  // The flag first: the worker leaves its loop on it.
  state_.cardDetect = on;
  if (card_) card_->SetDetection(on);
}

// Any existing dialog is destroyed first, so a repeated on gives a fresh dialog for the current
// size and depth. Without a camera the dialog is given a null session.
void ControlPanel::SetLineProfile(bool on) {
  line_profile_.reset();
  state_.lineProfile = on;
  if (!on) return;
  line_profile_ = std::make_unique<LineProfileDialog>(
      window(), hasCamera() ? &session_ : nullptr, state_.capInfo.Width, state_.capInfo.Height,
      PictureBits());
  line_profile_->setObjectName(QStringLiteral("lineProfileDialog"));
  // Closing the dialog by hand ends the line profile as the toggle would.
  connect(line_profile_.get(), &QDialog::finished, this, [this] {
    SetLineProfile(false);
    RefreshControls();
  }, Qt::QueuedConnection);
  line_profile_->show();
}

void ControlPanel::SetStatusText(const QString& text, int part) { frame_.SetStatusText(text, part); }

// The session writes the rate into the float, which is shown with two decimals, so 12.5 appears as
// 12.50.
void ControlPanel::UpdateFrameRate() {
  if (!hasCamera()) return;
  float rate = 0;
  session_.frameRate(&rate);
  SetStatusText(QString::number(static_cast<double>(rate), 'f', 2), shell::kStatusRatePart);
}

// The settings keep the record's gains, offsets and exposure under their own key names.
void ControlPanel::CopyRecordToSettings() {
  profile::PanelSettings& s = state_.settings;
  s.RedGain = state_.capInfo.Gain[0];
  s.GreenGain = state_.capInfo.Gain[1];
  s.BlueGain = state_.capInfo.Gain[2];
  s.OffsetX = state_.capInfo.OffsetH;
  s.OffsetY = state_.capInfo.OffsetV;
  s.Exposure = state_.capInfo.Exposure;
}

// The checked preset index is taken from the click and stored, so SavePresetNow later writes to
// the same slot.
void ControlPanel::LoadPresetAndApply(int index) {
  ReadControls();
  state_.settings.nPreSetting = index;
  profile::PanelSettings& s = state_.settings;
  // The preset's keys go through settings, then into the capture record.
  CopyRecordToSettings();
  // The live record values are in the settings before the preset is read over them.
  profile::LoadPreset(settings_file_, index, s);
  CaptureRecord& c = state_.capInfo;
  c.Gain[0] = s.RedGain;
  c.Gain[1] = s.GreenGain;
  c.Gain[2] = s.BlueGain;
  c.OffsetH = s.OffsetX;
  c.OffsetV = s.OffsetY;
  c.Exposure = s.Exposure;
  // The steps follow start-up: size, card placement, light source and sensitivity into Control,
  // display flags, then everything to the session.
  ApplyResolution(s.nSize);
  if (card_) card_->Place({s.VideoLeft, s.VideoTop, s.VideoWidth, s.VideoHeight});
  SetLightSource(s.nLightSelect);
  SetSensitivity(s.nSensitive);
  ApplyDisplayFlags();
  ApplyAllSettings();
}

// Does nothing offline, so a preset chosen without a camera changes only the state and the record.
void ControlPanel::ApplyAllSettings() {
  if (!hasCamera()) return;
  profile::PanelSettings& s = state_.settings;
  CaptureRecord& c = state_.capInfo;
  // The size and the picture depth may change: the size-bound scans stop first.
  if (state_.noiseDetect) SetNoiseDetection(false);
  SetLineProfile(false);
  // Selects the stored size in the list; an index past the end clears the selection to -1.
  ui_.sizeList->setCurrentIndex(s.nSize < ui_.sizeList->count() ? s.nSize : -1);
  ShowSliders();
  session_.setGamma(static_cast<float>(s.nGamma * 0.01), true);
  ui_.redOffset->Show(s.RedOffset);
  ui_.greenOffset->Show(s.GreenOffset);
  ui_.blueOffset->Show(s.BlueOffset);
  session_.setCaptureRecord(c);
  session_.enableColorOffset(s.RedOffset, s.GreenOffset, s.BlueOffset, true);
  ApplyDisplayFlags();
  session_.setViewPlacement({s.VideoLeft, s.VideoTop, s.VideoWidth, s.VideoHeight});
  RefreshControls();
}

void ControlPanel::SavePresetNow() {
  ReadControls();
  profile::PanelSettings& s = state_.settings;
  if (hasCamera()) {
    // The view window's placement is stored only when the session reports it; otherwise the
    // previous placement is kept. The record is then copied in, and all settings go to the slot of
    // the checked preset.
    ViewPlacement placement;
    if (session_.viewPlacement(&placement) == StatusOk) {
      s.VideoLeft = placement.Left;
      s.VideoTop = placement.Top;
      s.VideoWidth = placement.Width;
      s.VideoHeight = placement.Height;
    }
  }
  CopyRecordToSettings();
  profile::SavePreset(settings_file_, s.nPreSetting, s);
}

// Installed on the page and all its children. With a camera open, every wheel event is swallowed
// and turned into a focus or LED step, and the window takes focus so the wheel cannot change the
// list or the sliders. Without a camera, wheel events pass on as usual.
bool ControlPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && hasCamera()) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    window()->setFocus();
    HandleWheel(shell::WheelKeyFlags(wheel->buttons(), wheel->modifiers()), wheel->angleDelta().y());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvix::panel
