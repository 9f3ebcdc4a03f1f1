// The control panel: the frame window's only page. It owns the camera (through its
// CameraSession) and the capture record with its buffers, and drives the library.
//
// GUI thread only, except the noise scan, which runs on the library's capture thread and only
// reads the scan parameters kept in atomics, changes the frame it is handed and posts the count.
// Without a camera every handler that talks to it returns at once.
#pragma once

#include "orvix/panel/control_panel_ui.h"
#include "orvix/panel/panel_plugins.h"
#include "orvix/panel/panel_state.h"
#include "orvix/profile/interface_strings.h"
#include "orvix/session/camera_session.h"
#include "orvix/shell/tools/histogram_counts.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvix {
class LineProfileDialog;
}
namespace orvix::profile {
class SettingsFile;
}
namespace orvix::shell {
class FrameServices;
}

namespace orvix::panel {

class CardDetector;

// The library's view window: a visible, overlapped top-level window of its own.
inline constexpr int kViewWindowStyle = 0x10CF0000;
// Target brightness handed to automatic white balance and exposure.
inline constexpr int kAutoTarget = 180;

class ControlPanel : public QWidget {
  Q_OBJECT
 public:
  ControlPanel(profile::SettingsFile& settings, shell::FrameServices& frame, int deviceType,
               std::uint16_t languageId, PanelPlugins plugins = DefaultPanelPlugins(),
               QWidget* parent = nullptr);
  ~ControlPanel() override;

  // The page's start-up: settings, controls, the camera, the frame-rate timer. Once.
  void Initialize();
  // Stops card detection, closes the line profile, saves the settings, releases the camera and
  // the buffers. Safe to call more than once; the destructor calls it when nobody did.
  void Teardown();

  // State and camera, for the settings dialogs, the line profile and card detection.
  PanelState& state() { return state_; }
  CameraSession& session() { return session_; }
  bool hasCamera() const { return session_.isOpen(); }
  int deviceType() const { return device_type_; }
  const profile::PanelStrings& strings() const { return strings_; }
  const ControlPanelUi& ui() const { return ui_; }
  CardDetector* cardDetector() const { return card_.get(); }
  LineProfileDialog* lineProfileDialog() const { return line_profile_.get(); }

  // Reads check boxes, toggles and the quality box into the state.
  void ReadControls();
  // Shows the state on the controls: check states, toggles, slider positions and value texts.
  void RefreshControls();

  void SetPlayState(bool play);
  // Limits the index by device type, sets Width x Height and keeps the window on the sensor.
  void ApplyResolution(int index);
  // Pushes bBW, bRawDataShow, bClearView, bUpDown to the library, and the card format.
  void ApplyDisplayFlags();
  void SetLightSource(int light);
  void SetSensitivity(int sensitivity);
  // Card mode: on stops the live view and starts detection; off ends it and restarts the view.
  void SetCardDetection(bool on);
  void SetLineProfile(bool on);
  void SetNoiseDetection(bool on);
  void StartAutoFocus();
  void SetStatusText(const QString& text, int part);
  // Bits per pixel of the pictures the view hands out: 8 with bBW or bRawDataShow, else 24.
  int PictureBits() const;
  // The size and depth of the pictures the view hands out.
  shell::PictureLayout pictureLayout() const;

  // A wheel step (key-state flags of shell/wheel_keys.h, signed delta): left button alone
  // moves the focus motor, right button alone steps the LED. True when a camera is open.
  bool HandleWheel(unsigned keyFlags, int delta);

  // Actions, as their buttons run them.
  void Snapshot();
  void ToggleRecording(bool on);
  void BlackBalance();
  void BrightnessBalance();
  void ToggleAutoWhiteBalance();
  void ToggleAutoExposure();
  void LoadPresetAndApply(int index);
  void CopyRecordToSettings();
  void SavePresetNow();
  void ChooseResolution(int listIndex);
  void UpdateFrameRate();

  // Program-wide: automatic white balance / exposure running (cleared by their results).
  static bool whiteBalanceRunning();
  static bool exposureRunning();

 signals:
  // The size or depth of the pictures changed (a resolution, a preset, a display option).
  void pictureLayoutChanged(const orvix::shell::PictureLayout& layout);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ConnectControls();
  void FillSizeList();
  void PutStrings();
  void ApplyMonochrome();
  void ShowSliders();
  void ApplyAllSettings();
  void AllocateBuffers();
  void UpdateScanParams();
  void OnSliderMoved(SliderRow* row, int position);
  void OnPlayClicked(bool checked);
  void OnWhiteBalanceDone(const WhiteBalanceResult& result);
  void OnExposureDone(int exposure);
  void OnNoiseCount(int count);
  void RunCalibration(const QString& prompt, const QString& fileName, bool brightness);
  void ShowNoCamera(int status);
  // A snapshot or recording that could not be written: a message with the folder's cause.
  void ReportNotSaved(const QString& fileName, int status);

  profile::SettingsFile& settings_file_;
  shell::FrameServices& frame_;
  const int device_type_;
  const std::uint16_t language_id_;
  PanelPlugins plugins_;
  profile::PanelStrings strings_;
  PanelState state_;
  CameraSession session_;
  ControlPanelUi ui_{};
  QTimer rate_timer_;
  std::unique_ptr<CardDetector> card_;
  std::unique_ptr<LineProfileDialog> line_profile_;

  // Read by the noise scan on the capture thread.
  std::atomic<int> scan_width_{0};
  std::atomic<int> scan_height_{0};
  std::atomic<int> scan_bits_{24};
  std::atomic<int> scan_threshold_{128};

  shell::PictureLayout announced_layout_;
  bool initialized_ = false;
  bool torn_down_ = false;
};

}  // namespace orvix::panel
