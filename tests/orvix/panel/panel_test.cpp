// The control panel in its frame window against a running kelm-simcam: sliders, presets,
// snapshots, recording, noise scan, white balance, the wheel and the keys, a monochrome device
// and a missing camera.
#include "orvix/panel/control_panel.h"
#include "orvix/panel/slider_row.h"
#include "orvix/profile/settings_file.h"
#include "orvix/resources/resources.h"
#include "orvix/session/capture_record.h"
#include "orvix/shell/frame_dialog.h"
#include "orvix/shell/status_bar.h"
#include "orvix/shell/wheel_keys.h"
#include "shell/message_boxes.h"
#include "sim_cam.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <map>
#include <memory>
#include <sstream>
#include <vector>

using namespace orvix;
using orvix::panel::ControlPanel;
using orvix::shell::FrameDialog;

namespace {

// The language value given to every frame window; the captions and messages checked below are the
// ones it selects.
constexpr std::uint16_t kZh = 0x0804;

// Returns an empty array when the file cannot be opened, so a missing file never matches a
// signature.
QByteArray Head(const QString& path, int bytes) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

// One frame as the library converts it now, and the mean of one of its BGR bytes.
double MeanByte(ControlPanel& panel, int channel) {
  panel::PanelState& s = panel.state();
  // A copy, so the conversion cannot change the panel's own record.
  CaptureRecord record = s.capInfo;
  // -1 on failure is below any real mean, so a slider check fed by a failed conversion does not
  // pass.
  if (panel.session().rgbFrame(record, s.rgbBuffer.get()) != StatusOk) return -1;
  const long long pixels = static_cast<long long>(record.Width) * record.Height;
  long long sum = 0;
  // Reads 3 * i + channel straight through the buffer. This assumes packed rows without padding,
  // which holds when Width * 3 is a multiple of 4.
  for (long long i = 0; i < pixels; ++i) sum += s.rgbBuffer[static_cast<std::size_t>(3 * i + channel)];
  return static_cast<double>(sum) / static_cast<double>(pixels);
}

}  // namespace

class PanelTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<kelm::test::SimCam> sim_;
  QTemporaryDir config_;
  QTemporaryDir pictures_;
  // Its texts() list is how the tests check which messages the panel showed, and how many.
  MessageBoxes boxes_;
  std::unique_ptr<profile::SettingsFile> file_;
  std::unique_ptr<FrameDialog> frame_;

  // Splits the simulator's state line into key=value words. Words without '=' are skipped, and a
  // non-numeric value parses as 0.
  std::map<std::string, int> SimState() const {
    std::map<std::string, int> values;
    std::istringstream words(sim_->control("state 0"));
    std::string word;
    while (words >> word) {
      const auto eq = word.find('=');
      if (eq != std::string::npos) values[word.substr(0, eq)] = std::atoi(word.c_str() + eq + 1);
    }
    return values;
  }

  // A fresh frame window for device `type`, with pictures going to pictures_ (as chosen in the
  // save-path dialog, so the base names are "capture" and "video").
  ControlPanel& Open(int type = 2) {
    // The old frame is destroyed first, so it writes its settings before the new frame reads the
    // file.
    frame_.reset();
    frame_ = std::make_unique<FrameDialog>(*file_, type, QStringLiteral("Test"), kZh);
    frame_->ApplySavePathChoice(1, pictures_.filePath(QStringLiteral("Capture0.bmp")));
    frame_->ApplySavePathChoice(2, pictures_.filePath(QStringLiteral("Video0.avi")));
    return frame_->controlPanel();
  }

  // The motor at 300, clear of both end stops (0 and 1000), whatever earlier tests did.
  void CentreFocus() {
    // Direction 1 counts down, so asking for 1000 drives the motor onto the 0 stop. The move of
    // 300 in direction 0 then leaves it at 300.
    Panel().session().moveFocus(1000, 1);
    Panel().session().moveFocus(300, 0);
  }

  // Valid only while frame_ holds a frame window.
  ControlPanel& Panel() { return frame_->controlPanel(); }

 private slots:
  // One simulator for all tests. The environment points config and data at config_ before
  // InitResources reads it.
  void initTestCase() {
    sim_ = std::make_unique<kelm::test::SimCam>(
        std::vector<std::string>{"--deterministic", "--bandwidth", "unlimited"});
    sim_->export_device_dir();
    qputenv("ORVIX_CONFIG_DIR", config_.path().toUtf8());
    qputenv("XDG_DATA_HOME", config_.path().toUtf8());
    InitResources();
  }

  void init() {
    // Every test starts from a missing settings file, so its defaults are those of a first start.
    QFile::remove(config_.filePath(QStringLiteral("MRV.INI")));
    file_ = std::make_unique<profile::SettingsFile>(config_.filePath(QStringLiteral("MRV.INI")));
  }

  void cleanup() { frame_.reset(); }

  void cleanupTestCase() { sim_.reset(); }

  void opensWithDefaults() {
    ControlPanel& panel = Open(0);
    QVERIFY(panel.hasCamera());
    // Device type 0 offers 3 sizes.
    QCOMPARE(panel.ui().sizeList->count(), 3);
    QCOMPARE(panel.state().capInfo.Width, 800);
    QCOMPARE(panel.state().capInfo.Height, 600);
    QCOMPARE(panel.ui().redGain->valueText(), QStringLiteral("44"));
    QCOMPARE(panel.ui().gamma->valueText(), QStringLiteral("1.00"));
    QCOMPARE(panel.ui().threshold->value(), 128);
    QCOMPARE(panel.ui().redGain->caption()->text(), QStringLiteral("红增益"));
    QCOMPARE(panel.ui().snapshot->text(), QStringLiteral("快照"));
    QVERIFY(!panel.ui().specialSettings->isEnabled());
    QVERIFY(panel.ui().presets[0]->isChecked());
    // Light source 0 sets bit 7 and sensitivity 0 sets no bits.
    QCOMPARE(int{panel.state().capInfo.Control}, 0x80);  // light source 0, sensitivity 0
    QVERIFY(boxes_.texts().isEmpty());
  }

  void storedSizeOutsideTheListComesBack() {
    // Size index 4 is beyond type 0's three entries, so it is clamped to 2, which is 1280 x 1024.
    file_->WriteInt("TORVEN_INTERFACE", "nSize", 4);
    file_->WriteInt("TORVEN_INTERFACE", "OffsetX", 1000);
    file_->WriteInt("TORVEN_INTERFACE", "OffsetY", 600);
    ControlPanel& panel = Open(0);
    QCOMPARE(panel.state().settings.nSize, 2);
    QCOMPARE(panel.ui().sizeList->currentIndex(), 2);
    QCOMPARE(panel.state().capInfo.Width, 1280);
    // 1000 is clamped to 2048 - 1280 = 768, and 600 to 1536 - 1024 = 512 below.
    QCOMPARE(panel.state().capInfo.OffsetH, 768);
    QCOMPARE(panel.state().capInfo.OffsetV, 512);
    frame_.reset();
    // Closing the frame writes back the clamped index, not the stored 4.
    QCOMPARE(file_->ReadInt("TORVEN_INTERFACE", "nSize", -9), 2);
  }

  void resolutionChoiceReachesTheCamera() {
    ControlPanel& panel = Open(2);
    QCOMPARE(panel.ui().sizeList->count(), 5);
    panel.ChooseResolution(1);
    QCOMPARE(panel.state().capInfo.Width, 1024);
    CaptureRecord record = panel.state().capInfo;
    // rawFrame fills in the record with the size the library actually used.
    QCOMPARE(panel.session().rawFrame(record), int{StatusOk});
    QCOMPARE(record.Width, 1024);
    QCOMPARE(record.Height, 768);
    // With the view open, a choice puts it at (0, 0) in the new size.
    panel.ui().play->click();
    panel.ChooseResolution(2);
    ViewPlacement placement;
    QCOMPARE(panel.session().viewPlacement(&placement), int{StatusOk});
    QCOMPARE(placement.Width, 1280);
    QCOMPARE(placement.Height, 1024);
    QCOMPARE(placement.Left, 0);
    QCOMPARE(placement.Top, 0);
  }

  void slidersReachTheLibrary_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("channel");  // byte of the BGR pixel that must rise
    QTest::newRow("red gain") << "redGain" << 10 << 60 << 2;
    QTest::newRow("green gain") << "greenGain" << 10 << 60 << 1;
    QTest::newRow("blue gain") << "blueGain" << 10 << 60 << 0;
    QTest::newRow("exposure") << "exposure" << 20 << 150 << 1;
    // Gamma is held in hundredths: 100 is 1.00 and 40 is 0.40.
    QTest::newRow("gamma") << "gamma" << 100 << 40 << 1;  // gamma < 1 lifts the mid-tones
    QTest::newRow("red offset") << "redOffset" << -100 << 100 << 2;
    QTest::newRow("blue offset") << "blueOffset" << -100 << 100 << 0;
  }
  void slidersReachTheLibrary() {
    QFETCH(QString, row);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, channel);
    ControlPanel& panel = Open(2);
    auto* slider = panel.findChild<panel::SliderRow*>(row);
    QVERIFY(slider);
    slider->slider()->setValue(from);
    const double before = MeanByte(panel, channel);
    slider->slider()->setValue(to);
    const double after = MeanByte(panel, channel);
    // The mean must rise by more than 2, not merely change.
    QVERIFY2(after > before + 2, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    // Gamma's text is the value in hundredths with two decimals; the other rows show the integer.
    QCOMPARE(slider->valueText(), row == QLatin1String("gamma")
                                      ? QString::number(to * 0.01, 'f', 2)
                                      : QString::number(to));
  }

  void presetsRoundTrip() {
    ControlPanel& panel = Open(2);
    // Preset C is index 2.
    panel.ui().presets[2]->click();  // C does not exist yet: all defaults
    QCOMPARE(panel.state().settings.nPreSetting, 2);
    QCOMPARE(int{panel.state().capInfo.Gain[0]}, 44);
    panel.ui().redGain->slider()->setValue(30);
    panel.ui().blueGain->slider()->setValue(12);
    panel.ui().exposure->slider()->setValue(200);
    panel.ui().sizeList->setCurrentIndex(3);
    panel.ChooseResolution(3);
    // Writes the current values to preset C's own section.
    panel.ui().saveSettings->click();
    QCOMPARE(file_->ReadInt("CAMERA_PRESETS_C", "RedGain", -1), 30);
    QCOMPARE(file_->ReadInt("CAMERA_PRESETS_C", "nSize", -1), 3);

    // Preset A was never saved, so it brings back the defaults.
    panel.ui().presets[0]->click();
    QCOMPARE(int{panel.state().capInfo.Gain[0]}, 44);
    QCOMPARE(panel.state().capInfo.Width, 800);
    panel.ui().presets[2]->click();
    QCOMPARE(int{panel.state().capInfo.Gain[0]}, 30);
    QCOMPARE(int{panel.state().capInfo.Gain[2]}, 12);
    QCOMPARE(panel.ui().redGain->value(), 30);
    QCOMPARE(panel.ui().greenGain->value(), 44);  // each slider its own channel
    QCOMPARE(panel.ui().blueGain->value(), 12);
    QCOMPARE(panel.ui().exposure->valueText(), QStringLiteral("200"));
    QCOMPARE(panel.ui().sizeList->currentIndex(), 3);
    // Size index 3 is 1600 wide.
    QCOMPARE(panel.state().capInfo.Width, 1600);

    // The selected preset and the main section survive the next start.
    frame_.reset();
    // On destroy the main section keeps the chosen preset and the current values.
    QCOMPARE(file_->ReadInt("TORVEN_INTERFACE", "nPreSetting", -1), 2);
    QCOMPARE(file_->ReadInt("TORVEN_INTERFACE", "RedGain", -1), 30);
    QVERIFY(Open(2).ui().presets[2]->isChecked());
  }

  void snapshotCases() {
    ControlPanel& panel = Open(2);
    // With the trailing slash, the expected paths are built by plain concatenation.
    const QString dir = pictures_.path() + u'/';

    panel.ui().snapshot->click();  // RGB bitmap
    QCOMPARE(Head(dir + "capture0.bmp", 2), QByteArray("BM"));
    // The status bar's second field shows the file just written, and the number moves on to 1.
    QCOMPARE(frame_->statusBar().Text(1), dir + "capture0.bmp");
    QCOMPARE(frame_->StillFileName(false), dir + "capture1.bmp");

    panel.ui().jpeg->click();  // JPEG at the quality of the box
    panel.ui().quality->setValue(90);
    panel.ui().snapshot->click();
    // A JPEG starts with FF D8 FF. The name keeps the number 1 and takes the .Jpg extension.
    QCOMPARE(Head(dir + "capture1.Jpg", 3), QByteArray("\xFF\xD8\xFF"));
    // Switches JPEG off again, so later snapshots are bitmaps.
    panel.ui().jpeg->click();

    panel.state().settings.bCaptureRaw = true;  // raw frame as an 8-bit bitmap
    panel.ui().snapshot->click();
    const QByteArray raw = Head(dir + "capture2.bmp", 30);
    QCOMPARE(raw.left(2), QByteArray("BM"));
    // Offset 28 is the 14-byte file header plus 14 bytes into the info header.
    QCOMPARE(int{static_cast<std::uint8_t>(raw[28])}, 8);  // biBitCount
    panel.state().settings.bCaptureRaw = false;

    // Paused without a paused picture, and an unwritable folder: nothing advances.
    panel.state().paused = true;
    // Paused, but no paused picture was ever taken: nothing is written and the number stays at 3.
    panel.ui().snapshot->click();
    QCOMPARE(frame_->StillFileName(false), dir + "capture3.bmp");
    panel.state().paused = false;
    const QString status = frame_->statusBar().Text(1);
    // A folder that does not exist. The base name and number come from the chosen name,
    // lowercased: shot and 5.
    frame_->ApplySavePathChoice(1, QStringLiteral("/nonexistent-folder/x/Shot5.bmp"));
    // Remembered so the check below can see exactly one new message.
    const qsizetype shown = boxes_.texts().size();
    panel.ui().snapshot->click();
    QCOMPARE(frame_->StillFileName(false), QStringLiteral("/nonexistent-folder/x/shot5.bmp"));
    QVERIFY(!QFile::exists(QStringLiteral("/nonexistent-folder/x/shot5.bmp")));
    // With the write failed, the status shows only the base name.
    QCOMPARE(frame_->statusBar().Text(1), QStringLiteral("shot"));
    Q_UNUSED(status);
    // The user is told which file and why, and where to choose another folder.
    QCOMPARE(boxes_.texts().size(), shown + 1);
    const QString message = boxes_.texts().constLast();
    QVERIFY2(message.contains(QStringLiteral("/nonexistent-folder/x/shot5.bmp")) &&
                 message.contains(QStringLiteral("/nonexistent-folder/x does not exist")) &&
                 message.contains(frame_->strings().idmSave),
             qPrintable(message));
  }

  void pausedSnapshotWritesThePausedPicture() {
    ControlPanel& panel = Open(2);
    panel.ui().play->click();
    QVERIFY(panel.state().play);
    // Waits until the view delivers frames, so the pause below has a picture to keep.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
      float rate = 0;
      panel.session().frameRate(&rate);
      return rate > 0;
    }(), 15000);
    QCOMPARE(panel.session().pauseView(true), int{StatusOk});
    // Both the session and the panel's flag must be paused for the snapshot to take the paused
    // picture.
    panel.state().paused = true;
    panel.ui().snapshot->click();
    QCOMPARE(Head(pictures_.filePath(QStringLiteral("capture0.bmp")), 2), QByteArray("BM"));
    QCOMPARE(frame_->StillFileName(false), pictures_.filePath(QStringLiteral("capture1.bmp")));
  }

  void recordingIsAValidAvi() {
    ControlPanel& panel = Open(0);
    // Off without a recording still moves on to the next number.
    panel.ToggleRecording(false);
    // Stopping when no recording runs still advances the number from 0 to 1.
    QCOMPARE(frame_->VideoFileName(), pictures_.filePath(QStringLiteral("video1.avi")));

    panel.ui().play->click();
    panel.ui().record->click();
    QVERIFY(panel.state().record);
    // Records for 1.5 s, so the file holds some frames.
    QTest::qWait(1500);
    panel.ui().record->click();
    QCOMPARE(frame_->VideoFileName(), pictures_.filePath(QStringLiteral("video2.avi")));
    // The status bar shows the file just closed, while the next name is already video2.
    QCOMPARE(frame_->statusBar().Text(1), pictures_.filePath(QStringLiteral("video1.avi")));
    panel.ui().play->click();

    QProcess probe;
    // ffprobe decodes the stream and prints width, height and decoded frame count,
    // comma-separated.
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=width,height,nb_read_frames", "-of", "csv=p=0",
                 pictures_.filePath(QStringLiteral("video1.avi"))});
    QVERIFY(probe.waitForFinished(60000));
    const QStringList fields = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(u',');
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[0], QStringLiteral("800"));
    QCOMPARE(fields[1], QStringLiteral("600"));
    QVERIFY2(fields[2].toInt() > 0, qPrintable(fields.join(u',')));
  }

  void noiseScanCountsLiveFrames() {
    ControlPanel& panel = Open(0);
    panel.ui().play->click();
    // At 255 no pixel can be above the threshold, so the status must read 0.
    panel.ui().threshold->slider()->setValue(255);
    panel.ui().noiseDetect->click();
    QVERIFY(panel.state().noiseDetect);
    QTRY_COMPARE_WITH_TIMEOUT(frame_->statusBar().Text(1), QStringLiteral("噪点：0"), 15000);
    // At 0 any nonzero pixel counts, so the count becomes nonzero.
    panel.ui().threshold->slider()->setValue(0);
    QTRY_VERIFY_WITH_TIMEOUT(frame_->statusBar().Text(1).startsWith(QStringLiteral("噪点：")) &&
                                 frame_->statusBar().Text(1) != QStringLiteral("噪点：0"),
                             15000);
    // The line profile and the noise scan exclude each other; stopping ends both.
    panel.ui().lineProfile->click();
    QVERIFY(panel.state().lineProfile && !panel.state().noiseDetect);
    QVERIFY(panel.lineProfileDialog());
    panel.ui().noiseDetect->click();
    QVERIFY(!panel.state().lineProfile && panel.state().noiseDetect);
    QVERIFY(!panel.lineProfileDialog());
    // Stopping the view also ends the noise scan and unchecks its button.
    panel.ui().play->click();
    QVERIFY(!panel.state().noiseDetect && !panel.ui().noiseDetect->isChecked());
  }

  void whiteBalanceResultMovesTheSliders() {
    ControlPanel& panel = Open(2);
    panel.ui().play->click();
    QVERIFY(!ControlPanel::whiteBalanceRunning());
    panel.ui().autoWhiteBalance->click();
    // The running flag is static, read on the class, not on this panel.
    QVERIFY(ControlPanel::whiteBalanceRunning());
    panel.ui().autoWhiteBalance->click();  // a second press switches it off
    QVERIFY(!ControlPanel::whiteBalanceRunning());
    panel.ui().autoWhiteBalance->click();
    // Bytes lowest first 32, 58, 44, 30, as the library reports them.
    emit panel.session().relay().whiteBalanceDone(unpackWhiteBalance(0x1E2C3A20u));
    QVERIFY(!ControlPanel::whiteBalanceRunning());
    QCOMPARE(int{panel.state().capInfo.Gain[0]}, 32);
    QCOMPARE(int{panel.state().capInfo.Gain[1]}, 58);
    QCOMPARE(int{panel.state().capInfo.Gain[2]}, 44);
    QCOMPARE(panel.state().capInfo.Exposure, 60);
    QCOMPARE(panel.ui().redGain->value(), 32);
    QCOMPARE(panel.ui().greenGain->valueText(), QStringLiteral("58"));
    QCOMPARE(panel.ui().blueGain->value(), 44);
    QCOMPARE(panel.ui().exposure->value(), 60);

    panel.ui().autoExposure->click();
    QVERIFY(ControlPanel::exposureRunning());
    // The reported exposure goes to the slider and to its text.
    emit panel.session().relay().exposureDone(123);
    QVERIFY(!ControlPanel::exposureRunning());
    QCOMPARE(panel.ui().exposure->valueText(), QStringLiteral("123"));
  }

  void whiteBalanceRunsOnTheCamera() {
    ControlPanel& panel = Open(0);
    panel.ui().play->click();
    panel.ui().autoWhiteBalance->click();
    // On the simulator the run ends by itself, and it may take a long time.
    QTRY_VERIFY_WITH_TIMEOUT(!ControlPanel::whiteBalanceRunning(), 60000);
    // Afterwards the sliders agree with the record the run wrote.
    QCOMPARE(panel.ui().redGain->value(), int{panel.state().capInfo.Gain[0]});
    QCOMPARE(panel.ui().exposure->value(), panel.state().capInfo.Exposure);
  }

  void wheelButtons_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("focusMoves");  // sign of the motor's move (direction 1 counts down)
    QTest::addColumn<int>("led");
    QTest::newRow("left up") << shell::kWheelLeftButton << 120 << -1 << -1;
    QTest::newRow("left down") << shell::kWheelLeftButton << -120 << 1 << -1;
    // The right button moves the LED level by one from the default 5, up to 6 or down to 4.
    QTest::newRow("right up") << shell::kWheelRightButton << 120 << 0 << 6;
    QTest::newRow("right down") << shell::kWheelRightButton << -120 << 0 << 4;
    // Both buttons, no button, or Shift with the left button move neither the motor nor the LED.
    QTest::newRow("both") << (shell::kWheelLeftButton | shell::kWheelRightButton) << 120 << 0 << -1;
    QTest::newRow("none") << 0u << 120 << 0 << -1;
    QTest::newRow("left with shift") << (shell::kWheelLeftButton | shell::kWheelShift) << 120 << 0 << -1;
  }
  void wheelButtons() {
    QFETCH(unsigned, flags);
    QFETCH(int, delta);
    QFETCH(int, focusMoves);
    QFETCH(int, led);
    ControlPanel& panel = Open(3);
    CentreFocus();
    const auto before = SimState();
    // With a camera the call reports it was handled even when nothing moved.
    QVERIFY(panel.HandleWheel(flags, delta));
    const auto after = SimState();
    const int moved = after.at("focus") - before.at("focus");
    QCOMPARE(moved > 0 ? 1 : moved < 0 ? -1 : 0, focusMoves);
    // Each focus move is exactly the panel's focus step.
    if (focusMoves != 0) QCOMPARE(std::abs(moved), panel.state().settings.nFocusStep);
    QCOMPARE(after.at("led"), led < 0 ? before.at("led") : led);
    // The panel's level stays at its default 5 whenever the LED is not touched.
    QCOMPARE(panel.state().settings.nLedValue, led < 0 ? 5 : led);
  }

  void ledStaysInItsRange() {
    ControlPanel& panel = Open(3);
    // 10 is the top of the range: a notch up leaves it at 10.
    panel.state().settings.nLedValue = 10;
    panel.HandleWheel(shell::kWheelRightButton, 120);
    // Earlier tests left the device at other levels, so reading 10 shows the clamped value was
    // still sent.
    QCOMPARE(SimState().at("led"), 10);
    QCOMPARE(panel.state().settings.nLedValue, 10);
    // 0 is the bottom: a notch down leaves it at 0.
    panel.state().settings.nLedValue = 0;
    panel.HandleWheel(shell::kWheelRightButton, -120);
    QCOMPARE(SimState().at("led"), 0);
    QCOMPARE(panel.state().settings.nLedValue, 0);
  }

  void keysReachTheFocusMotor() {
    Open(3);
    frame_->show();
    // Key events reach the frame only once its window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
    CentreFocus();
    const int start = SimState().at("focus");
    QTest::keyClick(frame_->windowHandle(), Qt::Key_S);  // wheel up: direction 1
    // The default step is 10.
    QCOMPARE(SimState().at("focus"), start - 10);
    QTest::keyClick(frame_->windowHandle(), Qt::Key_D);
    QTest::keyClick(frame_->windowHandle(), Qt::Key_D);
    // Two D presses undo the S and add one more step.
    QCOMPARE(SimState().at("focus"), start + 10);
    // A wheel notch over the frame window with the left button held, as D and S make it.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::LeftButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(frame_.get(), &wheel);
    QCOMPARE(SimState().at("focus"), start + 20);
    // F: one automatic focus run, which moves the motor towards the sharp position.
    frame_->controlPanel().ui().play->click();
    QTest::keyClick(frame_->windowHandle(), Qt::Key_F);
    QTRY_VERIFY_WITH_TIMEOUT(SimState().at("focus") != start + 20, 30000);
  }

  void monochromeDevice() {
    // Stored values that the monochrome type overrides when it opens.
    file_->WriteInt("TORVEN_INTERFACE", "GreenGain", 20);
    file_->WriteInt("TORVEN_INTERFACE", "BlueOffset", 9);
    ControlPanel& panel = Open(6);
    const panel::PanelState& s = panel.state();
    // The green gain is replaced by the red gain's 44, not the stored 20.
    QCOMPARE(int{s.capInfo.Gain[1]}, 44);  // forced to the red gain
    QCOMPARE(s.settings.BlueOffset, 0);
    QVERIFY(s.settings.bRawDataShow && s.settings.bUpDown && s.settings.bCaptureRaw);
    QVERIFY(!panel.ui().greenGain->isEnabled());
    QVERIFY(!panel.ui().blueOffset->isEnabled());
    QVERIFY(!panel.ui().autoWhiteBalance->isEnabled());
    QVERIFY(!panel.ui().specialSettings->isEnabled());
    // On this type the red slider sets all three gains and moves the green and blue sliders with
    // it.
    panel.ui().redGain->slider()->setValue(30);
    QCOMPARE(int{s.capInfo.Gain[0]}, 30);
    QCOMPARE(int{s.capInfo.Gain[1]}, 30);
    QCOMPARE(int{s.capInfo.Gain[2]}, 30);
    QCOMPARE(panel.ui().greenGain->value(), 30);
    QCOMPARE(panel.ui().blueGain->valueText(), QStringLiteral("30"));
    // The red offset is copied to green and shown on the blue slider too.
    panel.ui().redOffset->slider()->setValue(-40);
    QCOMPARE(s.settings.GreenOffset, -40);
    QCOMPARE(panel.ui().blueOffset->value(), -40);
  }

  void blackBalanceWritesTheReference() {
    ControlPanel& panel = Open(0);
    panel.ui().previewCalibration->click();
    panel.ui().blackBalance->click();  // the prompt is answered with OK
    QVERIFY(boxes_.texts().contains(
        QStringLiteral("在作黑平衡操作之前,请您盖住镜头,以获得一幅全黑图片.")));
    // Both environment variables point at config_, so the reference is written under it.
    QCOMPARE(Head(config_.filePath(QStringLiteral("orvix/Calibration.bmp")), 2), QByteArray("BM"));
    panel.ui().brightnessBalance->click();
    QCOMPARE(Head(config_.filePath(QStringLiteral("orvix/Balance.bmp")), 2), QByteArray("BM"));
  }

  void cardModeKeepsTheViewClosed() {
    ControlPanel& panel = Open(3);
    QVERIFY(panel.cardDetector());
    panel.ui().play->click();
    // Card mode stops the view that the play click had opened.
    panel.SetCardDetection(true);
    QVERIFY(!panel.state().play);
    panel.SetPlayState(true);  // only the toggle: the view stays closed while cards are detected
    QVERIFY(panel.ui().play->isChecked());
    float rate = -1;
    // The view is really closed: no frame rate can be read.
    QCOMPARE(panel.session().frameRate(&rate), int{StatusNoView});
    // The snapshot saves the card window's picture, not a live frame.
    panel.ui().snapshot->click();
    QCOMPARE(Head(pictures_.filePath(QStringLiteral("capture0.bmp")), 2), QByteArray("BM"));
    QCOMPARE(QFileInfo(pictures_.filePath(QStringLiteral("capture0.bmp"))).size(),
             qint64(54 + 800 * 600 * 3));
    QCOMPARE(frame_->StillFileName(false), pictures_.filePath(QStringLiteral("capture1.bmp")));
    panel.SetCardDetection(false);
    QVERIFY(panel.state().play);
    // Leaving card mode reopens the view.
    QCOMPARE(panel.session().frameRate(&rate), int{StatusOk});
  }

  void noCameraLeavesThePanelUsable() {
    QTemporaryDir empty;
    // An empty device folder, so the library finds no camera while this frame opens.
    qputenv("KELM_DEVICE_DIR", empty.path().toUtf8());
    const qsizetype shown = boxes_.texts().size();
    ControlPanel& panel = Open(2);
    // Restores the simulator's folder at once, so later tests find the camera again.
    sim_->export_device_dir();
    QVERIFY(!panel.hasCamera());
    // Exactly one connection message.
    QCOMPARE(boxes_.texts().size(), shown + 1);
    QVERIFY(boxes_.texts().last().startsWith(QStringLiteral("设备连接错误！")));
    QVERIFY(boxes_.texts().last().contains(QStringLiteral("none is attached")));
    panel.ui().play->click();
    // The play button refuses to stay checked without a camera.
    QVERIFY(!panel.ui().play->isChecked());
    panel.ui().snapshot->click();
    // Without a camera a snapshot writes nothing and keeps the number at 0.
    QCOMPARE(frame_->StillFileName(false), pictures_.filePath(QStringLiteral("capture0.bmp")));
    QVERIFY(!panel.HandleWheel(shell::kWheelLeftButton, 120));
    panel.ui().redGain->slider()->setValue(12);
    // The slider still sets the record, so the value can be saved.
    QCOMPARE(int{panel.state().capInfo.Gain[0]}, 12);
    frame_.reset();
    // Closing the frame shows no second message.
    QCOMPARE(boxes_.texts().size(), shown + 1);  // once
    // The value set without a camera is still written on close.
    QCOMPARE(file_->ReadInt("TORVEN_INTERFACE", "RedGain", -1), 12);
  }
};

QTEST_MAIN(PanelTest)
#include "panel_test.moc"
