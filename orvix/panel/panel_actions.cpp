// The control panel's actions on pictures: snapshot, recording, the two calibrations, the
// noise scan, automatic white balance and exposure, and focus and LED from the wheel.
#include "orvix/panel/card_detector.h"
#include "orvix/panel/control_panel.h"
#include "orvix/panel/noise_scan.h"
#include "orvix/panel/slider_row.h"
#include "orvix/session/camera_status.h"
#include "orvix/shell/frame_services.h"
#include "orvix/shell/trace.h"
#include "orvix/shell/wheel_keys.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <algorithm>

namespace orvix::panel {
namespace {

// Program-wide, as the buttons are: each press inverts, a result clears. GUI thread only (the
// results arrive there through the session's relay).
bool g_white_balance_running = false;
bool g_exposure_running = false;

// Top of the LED level range that the right-button wheel steps through; the bottom is 0.
constexpr int kMaxLedLevel = 10;

// Calibration frames live with the program's data, not in a folder the user picked.
QString CalibrationFile(const QString& name) {
  // Uses XDG_DATA_HOME when it is set and not empty, otherwise ~/.local/share. The orvix folder is
  // created on every call, before the path is handed out, so the frame can be written there.
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
  const QString dir = base + QStringLiteral("/orvix");
  QDir().mkpath(dir);
  return dir + u'/' + name;
}

}  // namespace

bool ControlPanel::whiteBalanceRunning() { return g_white_balance_running; }
bool ControlPanel::exposureRunning() { return g_exposure_running; }

void ControlPanel::Snapshot() {
  if (!hasCamera()) return;
  ReadControls();
  // Source precedence: the card detector when card detection is on, then the paused frame, then
  // the live frame. Only the live path traces and reports failures; the first two just leave the
  // still index where it was.
  if (state_.cardDetect) {
    // With card detection on but no detector, nothing is saved and the paused and live paths are
    // not tried.
    if (!card_) return;
    const QString name = frame_.StillFileName(false);
    if (card_->SaveBmp(name)) frame_.AdvanceStillIndex(false);
    return;
  }
  if (state_.paused) {
    const QString name = frame_.StillFileName(false);
    if (session_.pausedFrameToBmp(nullptr, name) == StatusOk) frame_.AdvanceStillIndex(false);
    return;
  }
  bool jpeg = false;
  int status = StatusOk;
  QString name;
  // Raw capture wins over JPEG: with bCaptureRaw set a BMP is written even when the JPEG box is
  // ticked.
  if (state_.settings.bCaptureRaw) {
    name = frame_.StillFileName(false);
    status = session_.rawFrameToBmp(state_.capInfo, name);
  } else if (state_.jpeg) {
    jpeg = true;
    name = frame_.StillFileName(true);
    status = session_.rgbFrameToJpeg(state_.capInfo, state_.rgbBuffer.get(), name,
                                     state_.jpegQuality);
  } else {
    name = frame_.StillFileName(false);
    status = session_.rgbFrameToBmp(state_.capInfo, state_.rgbBuffer.get(), name);
  }
  if (status == StatusOk) {
    // Passes the same jpeg flag that chose the file name, so the name and the index that advances
    // stay paired.
    frame_.AdvanceStillIndex(jpeg);
  } else {
    Trace(QStringLiteral("OnButtonSc Error: %1: %2").arg(name, statusCause(status)));
    ReportNotSaved(name, status);
  }
}

void ControlPanel::ReportNotSaved(const QString& fileName, int status) {
  // The folder is the usual cause, and the one the user can fix: say so before the code's text.
  const QFileInfo folder(QFileInfo(fileName).absolutePath());
  QString cause;
  if (!folder.isDir())
    cause = tr("The folder %1 does not exist.").arg(folder.filePath());
  else if (!folder.isWritable())
    cause = tr("You may not write to the folder %1.").arg(folder.filePath());
  else
    cause = statusCause(status);
  QMessageBox box(QMessageBox::Warning, strings_.title,
                  tr("%1 was not saved.").arg(fileName) + QStringLiteral("\n\n") + cause +
                      QStringLiteral("\n\n") +
                      tr("Choose another folder with \"%1\" in the tool menu.")
                          .arg(frame_.SavePathCommandText()),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("notSavedBox"));
  box.exec();
}

void ControlPanel::ToggleRecording(bool on) {
  ReadControls();
  // The state follows the toggle at once. It is turned back only when starting fails with a status
  // other than StatusNoView while a camera is present. In that case the controls are refreshed and
  // the user gets the not-saved warning.
  state_.record = on;
  if (on) {
    const QString name = frame_.VideoFileName();
    const int status = session_.captureToAvi(true, name);
    // Without a live view the library records nothing and says so; the toggle shows that.
    if (status != StatusOk && status != StatusNoView && hasCamera()) {
      state_.record = false;
      RefreshControls();
      ReportNotSaved(name, status);
    }
  } else {
    session_.captureToAvi(false, QString());
    // Once per recording, whether or not it could start.
    frame_.AdvanceVideoIndex();
  }
}

void ControlPanel::BlackBalance() {
  // Black balance: the reference frame is written as Calibration.bmp and applied through
  // noiseCalibration with the stored preview and save settings.
  RunCalibration(QStringLiteral("在作黑平衡操作之前,请您盖住镜头,以获得一幅全黑图片."),
                 CalibrationFile(QStringLiteral("Calibration.bmp")), false);
}

void ControlPanel::BrightnessBalance() {
  // brightness = true routes to brightnessCalibration and uses the panel's unstored brightness
  // check boxes instead of the stored calibration settings.
  RunCalibration(QStringLiteral("在作亮度均衡衡操作之前,请您放入一张单色图片."),
                 CalibrationFile(QStringLiteral("Balance.bmp")), true);
}

// The order is: prompt, clear the current correction, grab a raw frame into fileName, then load
// that file as the new correction. Closing the prompt any way other than OK stops before anything
// changes. If the grab fails, the correction stays cleared and only a trace is written.
void ControlPanel::RunCalibration(const QString& prompt, const QString& fileName,
                                  bool brightness) {
  if (!hasCamera()) return;
  ReadControls();
  QMessageBox box(QMessageBox::Information, strings_.title, prompt, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("calibrationPrompt"));
  if (box.exec() != QMessageBox::Ok) return;
  // One lambda covers both calibration kinds, so the clear-then-load sequence below is written
  // once.
  const auto calibrate = [&](const QString& file, bool preview, bool save) {
    return brightness ? session_.brightnessCalibration(file, preview, save)
                      : session_.noiseCalibration(file, preview, save);
  };
  const bool preview = brightness ? state_.brightnessPreview : state_.settings.bPreviewCalibration;
  const bool save = brightness ? state_.brightnessSave : state_.settings.bSaveCalibration;
  // The new reference frame is taken without the old correction.
  calibrate(QString(), false, false);
  const int status = session_.rawFrameToBmp(state_.capInfo, fileName);
  if (status == StatusOk) {
    calibrate(fileName, preview, save);
  } else {
    Trace(QStringLiteral("Error: calibration frame %1: %2").arg(fileName, statusCause(status)));
  }
}

void ControlPanel::SetNoiseDetection(bool on) {
  state_.noiseDetect = on;
  if (!on) {
    // Clearing the slot stops further scans of incoming frames.
    session_.setFrameHandler(FrameSlot::Scan, {});
    return;
  }
  // The scan parameters are stored before the handler is installed, so the first frame is already
  // scanned with current values.
  UpdateScanParams();
  // The handler may run off the GUI thread. It reads its parameters only through atomic loads and
  // ignores the width and height passed with the frame. It posts the count through a queued call,
  // so OnNoiseCount and the status text run on the panel's thread.
  session_.setFrameHandler(FrameSlot::Scan, [this](std::uint8_t* picture, int, int) {
    const int count = ScanNoise(picture, scan_width_.load(), scan_height_.load(),
                                scan_bits_.load(), scan_threshold_.load());
    QMetaObject::invokeMethod(this, [this, count] { OnNoiseCount(count); }, Qt::QueuedConnection);
  });
}

void ControlPanel::OnNoiseCount(int count) {
  SetStatusText(QStringLiteral("噪点：%1").arg(count), shell::kStatusNamePart);
}

void ControlPanel::ToggleAutoWhiteBalance() {
  if (!hasCamera()) return;
  // The flag is flipped before the call, so a press while a run is going passes false and asks the
  // session to stop.
  g_white_balance_running = !g_white_balance_running;
  session_.setAutoWhiteBalance(g_white_balance_running, kAutoTarget);
}

void ControlPanel::ToggleAutoExposure() {
  if (!hasCamera()) return;
  g_exposure_running = !g_exposure_running;
  session_.setAutoExposure(g_exposure_running, kAutoTarget);
}

// Copies the result into capInfo, with gains narrowed to 8 bits. It then clears the running flag,
// sends the record to the camera if one is open, and redraws the sliders and controls.
void ControlPanel::OnWhiteBalanceDone(const WhiteBalanceResult& result) {
  Trace(QStringLiteral("AWB Result: %1 %2 %3 exposure %4")
            .arg(result.red).arg(result.green).arg(result.blue).arg(result.exposure));
  CaptureRecord& c = state_.capInfo;
  c.Gain[0] = static_cast<std::uint8_t>(result.red);
  c.Gain[1] = static_cast<std::uint8_t>(result.green);
  c.Gain[2] = static_cast<std::uint8_t>(result.blue);
  c.Exposure = result.exposure;
  g_white_balance_running = false;
  // capInfo is updated even without a camera, so the sliders still show the result.
  if (hasCamera()) session_.setCaptureRecord(c);
  ShowSliders();
  RefreshControls();
}

void ControlPanel::OnExposureDone(int exposure) {
  state_.capInfo.Exposure = exposure;
  g_exposure_running = false;
  if (hasCamera()) session_.setCaptureRecord(state_.capInfo);
  ui_.exposure->Show(exposure);
  RefreshControls();
}

// Returns false only when there is no camera. With a camera the wheel counts as handled whatever
// the key flags are.
bool ControlPanel::HandleWheel(unsigned keyFlags, int delta) {
  if (!hasCamera()) return false;
  profile::PanelSettings& s = state_.settings;
  // The step and the level travel as 16-bit values, the delta as a signed 16-bit one.
  const auto wheel = static_cast<std::int16_t>(delta);
  // Only the sign of the wheel is used. With the left button, focus moves one nFocusStep in
  // direction 1 for up or 0 for down; a zero delta does nothing.
  if (keyFlags == shell::kWheelLeftButton) {
    if (wheel > 0) session_.moveFocus(static_cast<std::uint16_t>(s.nFocusStep), 1);
    else if (wheel < 0) session_.moveFocus(static_cast<std::uint16_t>(s.nFocusStep), 0);
  } else if (keyFlags == shell::kWheelRightButton) {
    // The LED level is clamped to 0..10 and then sent. At 10, a further turn up sends 10 again.
    if (wheel > 0) s.nLedValue = std::min(s.nLedValue + 1, kMaxLedLevel);
    else if (wheel < 0) s.nLedValue = std::max(s.nLedValue - 1, 0);
    if (wheel != 0) session_.setLight(static_cast<std::uint16_t>(s.nLedValue));
  }
  return true;
}

void ControlPanel::StartAutoFocus() {
  if (hasCamera()) session_.setAutoFocus(true);
}

}  // namespace orvix::panel
