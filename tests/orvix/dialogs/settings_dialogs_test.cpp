// The general and special settings dialogs over the real library and kelm-simcam: offset
// clamping, the monochrome type, no camera, the Control byte, the size-calibration registers,
// integer validation, and the values the panel keeps between visits.
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <optional>
#include <vector>

#include "orvix/session/camera_session.h"
#include "orvix/panel/control_bits.h"
#include "orvix/shell/dialogs/general_settings_dialog.h"
#include "orvix/shell/dialogs/special_settings_dialog.h"
#include "orvix/shell/tools/navigator_pane.h"
#include "sim_cam.h"

using namespace orvix;
using namespace orvix::shell;
using orvix::panel::WithLightSource;
using orvix::panel::WithSensitivity;

namespace {

// The panel's side of the dialogs, with or without a camera.
struct Panel {
  // Left empty for camera-less panels, so those tests start no simulator.
  std::optional<kelm::test::SimCam> sim;
  // Sized for the whole 2048 x 1536 sensor, so every capture size fits.
  std::vector<std::uint8_t> raw = std::vector<std::uint8_t>(2048 * 1536);
  CaptureRecord capInfo;
  profile::PanelSettings settings;
  bool paused = false;
  CameraSession session;
  // Counts calls of the host's apply callback; each option change reaching the panel adds one.
  int applied = 0;
  // One entry per card-mode switch the dialog asks for, in call order.
  std::vector<bool> cardModes;
  // Built from references to the fields declared above it, and its lambdas capture this. Those
  // fields must therefore come first, and a Panel must stay where it was constructed.
  SettingsDialogHost host;

  explicit Panel(bool camera, int deviceType = 0)
      : host{nullptr, deviceType, capInfo, settings, paused, [this] { ++applied; },
             [this](bool on) { cardModes.push_back(on); }} {
    capInfo.Buffer = raw.data();
    capInfo.Width = 800;
    capInfo.Height = 600;
    // 624 = (2048 - 800) / 2 and 468 = (1536 - 600) / 2, so the window starts centred on the
    // sensor.
    capInfo.OffsetH = 624;
    capInfo.OffsetV = 468;
    capInfo.Exposure = 95;
    capInfo.Gain[0] = capInfo.Gain[1] = capInfo.Gain[2] = 44;
    if (!camera) return;
    sim.emplace(std::vector<std::string>{"--deterministic", "--bandwidth", "unlimited"});
    sim->export_device_dir();
    // The session is attached only if it opened. Otherwise host.session stays null, which the
    // dialogs treat as having no camera.
    if (session.open(capInfo) == StatusOk) host.session = &session;
  }
  std::string state(const std::string& key) const {
    const std::string s = sim->control("state 0");
    const auto at = s.find(key + "=");
    if (at == std::string::npos) return {};
    // When the key is the last word, find(' ') returns npos and the length wraps around to a huge
    // value, so substr takes the rest of the string.
    return s.substr(at + key.size() + 1, s.find(' ', at) - at - key.size() - 1);
  }
};

}  // namespace

class SettingsDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void offsetsAreClampedToTheSensor_data() {
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("storedH");
    QTest::addColumn<int>("storedV");
    // 1900 exceeds 2048 - 800 = 1248, so it is stored as 1248. Likewise 1000 exceeds 1536 - 600 =
    // 936 below.
    QTest::newRow("past the right edge") << 1900 << 100 << 1248 << 100;
    QTest::newRow("above the top") << 100 << -3 << 100 << 0;
    QTest::newRow("past the bottom") << 0 << 1000 << 0 << 936;
    QTest::newRow("inside") << 634 << 467 << 634 << 467;
  }
  void offsetsAreClampedToTheSensor() {
    QFETCH(int, h);
    QFETCH(int, v);
    QFETCH(int, storedH);
    QFETCH(int, storedV);
    Panel panel(true);
    QVERIFY(panel.host.session);
    GeneralSettingsDialog dialog(panel.host);
    // As the navigator reports it.
    emit dialog.navigatorPane()->captureOffsetChanged(h, v);
    QCOMPARE(panel.capInfo.OffsetH, storedH);
    QCOMPARE(panel.capInfo.OffsetV, storedV);
  }

  void navigatorStartsFromThePanelsRecordAndDragsIt() {
    Panel panel(true);
    GeneralSettingsDialog dialog(panel.host);
    // The navigator's rectangle as the pane draws the panel's 800 x 600 record at (624, 468).
    QCOMPARE(dialog.navigatorPane()->navigator()->rect(), QRect(56, 42, 71, 53));
    // A press inside the rectangle starts the drag.
    QTest::mousePress(dialog.navigatorPane(), Qt::LeftButton, {}, QPoint(90, 68));
    // The move lists LeftButton among the held buttons, so the pane treats it as a drag, not a
    // hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(91, 68), dialog.navigatorPane()->mapToGlobal(QPointF(91, 68)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.navigatorPane(), &move);
    // The stored values are what the navigator maps its moved rectangle back to. A one-pixel move
    // changes OffsetH by 10 and brings OffsetV to 467.
    QCOMPARE(panel.capInfo.OffsetH, 634);
    QCOMPARE(panel.capInfo.OffsetV, 467);
  }

  void withoutACameraNothingReachesThePanel() {
    Panel panel(false);
    GeneralSettingsDialog dialog(panel.host);
    // The box still toggles on screen, but without a session neither settings, pause, apply count
    // nor offsets change.
    QTest::mouseClick(dialog.bwBox(), Qt::LeftButton);
    QVERIFY(dialog.bwBox()->isChecked());
    QVERIFY(!panel.settings.bBW);
    QTest::mouseClick(dialog.pauseButton(), Qt::LeftButton);
    QVERIFY(!panel.paused);
    QCOMPARE(panel.applied, 0);
    emit dialog.navigatorPane()->captureOffsetChanged(1900, -3);
    QCOMPARE(panel.capInfo.OffsetH, 624);
  }

  void monochromeTypeLocksTheOptionsButNotThePause() {
    Panel panel(true, 6);
    panel.settings.bBW = true;
    panel.settings.bCaptureRaw = true;
    // A running view is needed so the pause below has a frame to keep.
    QCOMPARE(panel.session.startView("dialog test", 0x10CF0000, 0, 0, -1, -1), int(StatusOk));
    std::atomic<int> frames{0};
    panel.session.setFrameHandler(FrameSlot::Scan, [&frames](const std::uint8_t*, int, int) { ++frames; });
    // Waits for the first frame, since pausing before any frame has arrived would leave nothing to
    // copy.
    QTRY_VERIFY_WITH_TIMEOUT(frames > 0, 30000);
    GeneralSettingsDialog dialog(panel.host);
    // Device type 6 disables every option box; their check marks still show the stored settings.
    for (QCheckBox* box : {dialog.rawDataShowBox(), dialog.clearViewBox(), dialog.bwBox(), dialog.upDownBox(),
                           dialog.captureRawBox()})
      QVERIFY(!box->isEnabled());
    QVERIFY(dialog.bwBox()->isChecked());
    QVERIFY(dialog.captureRawBox()->isChecked());
    QVERIFY(!dialog.rawDataShowBox()->isChecked());
    QTest::mouseClick(dialog.pauseButton(), Qt::LeftButton);
    QVERIFY(panel.paused);
    // Paused for real: the paused copy exists only then.
    QTRY_COMPARE(panel.session.pausedFrameToBmp(nullptr, QDir::temp().filePath("orvix-dialog-pause.bmp")),
                 int(StatusOk));
    QFile::remove(QDir::temp().filePath("orvix-dialog-pause.bmp"));
    QTest::mouseClick(dialog.pauseButton(), Qt::LeftButton);
    QVERIFY(!panel.paused);
  }

  void optionChangesReachThePanel() {
    Panel panel(true);
    GeneralSettingsDialog dialog(panel.host);
    QTest::mouseClick(dialog.upDownBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.captureRawBox(), Qt::LeftButton);
    QVERIFY(panel.settings.bUpDown);
    QVERIFY(panel.settings.bCaptureRaw);
    // One apply per checkbox click.
    QCOMPARE(panel.applied, 2);
  }

  void controlBitsCompose_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("lightSource");
    QTest::addColumn<int>("sensitivity");
    QTest::addColumn<int>("expected");
    // Light source 0 sets bit 7 (0x80); bits 0-4 are kept as they are.
    QTest::newRow("UV on scale bits") << 0x18 << 0 << -1 << 0x98;
    // The light-source choices are one-hot in bits 5-7, and choosing one first clears the other
    // two: 0x9F becomes 0x1F, then | 0x40.
    QTest::newRow("IR over UV keeps bits 0-4") << 0x9F << 1 << -1 << 0x5F;
    QTest::newRow("VB") << 0x41 << 2 << -1 << 0x21;
    // Sensitivity lives in bits 1-2: 1 sets 0x02, 2 sets 0x04, and 0 leaves both clear. Hence 0x59
    // | 0x04 = 0x5D.
    QTest::newRow("high sensitivity") << 0x59 << -1 << 2 << 0x5D;
    // 0xFF with both sensitivity bits cleared is 0xF9.
    QTest::newRow("low sensitivity") << 0xFF << -1 << 0 << 0xF9;
    QTest::newRow("no selection changes nothing") << 0x5A << -1 << -1 << 0x5A;
  }
  void controlBitsCompose() {
    QFETCH(int, start);
    QFETCH(int, lightSource);
    QFETCH(int, sensitivity);
    QFETCH(int, expected);
    QCOMPARE(int(WithSensitivity(WithLightSource(std::uint8_t(start), lightSource), sensitivity)), expected);
  }

  void specialSettingsDriveTheRecordAndTheDevice() {
    Panel panel(true);
    panel.capInfo.Control = 0x18;  // the library's scale mode
    SpecialSettingsDialog dialog(panel.host);
    QCOMPARE(dialog.lightSourceGroup()->checkedId(), -1);
    dialog.lightSourceGroup()->button(0)->click();  // UV
    dialog.lightSourceGroup()->button(1)->click();  // IR
    dialog.sensitivityGroup()->button(1)->click();  // middle
    QTest::mouseClick(dialog.button(SpecialSettingsDialog::Lens), Qt::LeftButton);
    // 0x18 to UV gives 0x98, IR gives 0x58, middle sensitivity gives 0x5A, and the Lens button
    // adds bit 0.
    QCOMPARE(int(panel.capInfo.Control), 0x40 | 0x18 | 0x02 | 0x01);

    dialog.focusSpin()->setValue(30);
    // ZoomOut moves the motor forward by the spin's step, here 30 from the start.
    QTest::mouseClick(dialog.button(SpecialSettingsDialog::ZoomOut), Qt::LeftButton);  // forward
    QCOMPARE(panel.state("focus"), std::string("30"));
    dialog.lightSpin()->setValue(7);
    QTest::mouseClick(dialog.button(SpecialSettingsDialog::ApplyLight), Qt::LeftButton);
    QCOMPARE(panel.state("led"), std::string("7"));

    QTest::mouseClick(dialog.button(SpecialSettingsDialog::CardDetect), Qt::LeftButton);
    // The second click switches card mode off again.
    QTest::mouseClick(dialog.button(SpecialSettingsDialog::CardDetect), Qt::LeftButton);
    QCOMPARE(panel.cardModes, (std::vector<bool>{true, false}));
    QTest::mouseClick(dialog.autoSaveBox(), Qt::LeftButton);
    QVERIFY(panel.settings.bSaveAutoDetect);
  }

  void lightSourceChangesTheRecordWithoutACamera() {
    Panel panel(false);
    SpecialSettingsDialog dialog(panel.host);
    dialog.lightSourceGroup()->button(2)->click();
    // The light source reaches the record even without a camera.
    QCOMPARE(int(panel.capInfo.Control), 0x20);
    dialog.sensitivityGroup()->button(2)->click();
    // Sensitivity 2 does not: Control stays 0x20 rather than becoming 0x24.
    QCOMPARE(int(panel.capInfo.Control), 0x20);
  }

  void readResetWriteWritesZeros() {
    Panel panel(true);
    SpecialSettingsDialog dialog(panel.host);
    QTest::mouseClick(dialog.button(SpecialSettingsDialog::Read), Qt::LeftButton);
    // Edit i shows register 112 + i. Registers 114 and 115 read back as the sensor's 2048 x 1536.
    QCOMPARE(dialog.registerEdit(2)->text(), QStringLiteral("2048"));
    QCOMPARE(dialog.registerEdit(3)->text(), QStringLiteral("1536"));
    QTest::mouseClick(dialog.button(SpecialSettingsDialog::Reset), Qt::LeftButton);
    QCOMPARE(panel.state("reg114"), std::string("2048"));  // Reset leaves the device alone
    QTest::mouseClick(dialog.button(SpecialSettingsDialog::Write), Qt::LeftButton);
    // Reset had emptied all four edits, so Write sends zeros to all four registers.
    for (const char* reg : {"reg112", "reg113", "reg114", "reg115"}) QCOMPARE(panel.state(reg), std::string("0"));
  }

  void anEditWithoutAnIntegerStopsTheReading() {
    Panel panel(true);
    SpecialSettingsDialog dialog(panel.host);
    // Shown so that the warning box has a visible dialog to come up over.
    dialog.show();
    dialog.registerEdit(0)->setText("100");
    dialog.registerEdit(1)->setText("12x");
    dialog.registerEdit(2)->setText("640");
    dialog.registerEdit(3)->setText("480");
    QString message;
    // Queued before the click so it runs once the warning is the active modal widget. It keeps the
    // text and closes the box, so the test does not stay waiting on it.
    QTimer::singleShot(0, [&message] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        message = box->text();
        box->close();
      }
    });
    QTest::mouseClick(dialog.button(SpecialSettingsDialog::Write), Qt::LeftButton);
    QCOMPARE(message, QStringLiteral("请键入一个整数。"));
    // The first edit was read; the bad one and those after it kept their values (the device's).
    QCOMPARE(dialog.registers(), (std::array<std::uint16_t, 4>{100, 0, 0, 0}));
    // The value read before the bad edit still reaches the device.
    QCOMPARE(panel.state("reg112"), std::string("100"));
  }

  void focusStepAndLightLevelStayWithThePanel() {
    Panel panel(false);
    {
      SpecialSettingsDialog first(panel.host);
      // A new panel's focus step starts at 10.
      QCOMPARE(first.focusSpin()->value(), 10);
      first.focusSpin()->setValue(42);
      first.lightSpin()->setValue(9);
      // Rejected, not accepted: the spins write into the panel's settings as they change, so the
      // values survive without an OK.
      first.reject();
    }
    QCOMPARE(panel.settings.nFocusStep, 42);
    QCOMPARE(panel.settings.nLedValue, 9);
    SpecialSettingsDialog second(panel.host);
    QCOMPARE(second.focusSpin()->value(), 42);
    QCOMPARE(second.lightSpin()->value(), 9);
    // The level can be changed only with the arrows, not by typing.
    QVERIFY(second.lightSpin()->findChild<QLineEdit*>()->isReadOnly());
  }
};

QTEST_MAIN(SettingsDialogsTest)
#include "settings_dialogs_test.moc"
