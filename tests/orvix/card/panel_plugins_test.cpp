// The card mode and the settings dialogs as the control panel runs them, in a frame window over
// kelm-simcam: a triggered card stops the view, shows and is saved under the next still name;
// the panel's buttons open the dialogs, whose changes reach the panel.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "orvix/panel/card/card_image_window.h"
#include "orvix/panel/card/panel_card_detector.h"
#include "orvix/panel/control_panel.h"
#include "orvix/profile/settings_file.h"
#include "orvix/resources/resources.h"
#include "orvix/shell/dialogs/general_settings_dialog.h"
#include "orvix/shell/dialogs/special_settings_dialog.h"
#include "orvix/shell/frame_dialog.h"
#include "orvix/shell/tools/navigator_pane.h"
#include "sim_cam.h"

using namespace orvix;
using orvix::panel::ControlPanel;

namespace {

// Runs `act` on the next modal dialog of type D once it is up, then closes it.
template <typename D, typename Act>
void OnNextDialog(Act act) {
  // Polls every 10 ms from the event loop. The timer is parented to qApp, so it outlives the test
  // function that armed it and can still catch a dialog that opens later in that test.
  auto* poll = new QTimer(qApp);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    // No modal widget yet, or one of another type: keep polling until the wanted dialog is up.
    if (!dialog) return;
    // The timer is stopped before act runs, so a slow act cannot be entered a second time. It is
    // freed with deleteLater because this code runs inside the timer's own timeout slot.
    poll->stop();
    poll->deleteLater();
    act(*dialog);
    // The dialog is accepted only after act has changed it, so the test sees the changes as they
    // stand on accept.
    dialog->accept();
  });
  poll->start();
}

}  // namespace

class PanelPluginsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<kelm::test::SimCam> sim_;
  // Holds MRV.INI and both environment directories, so no test touches the user's real settings.
  QTemporaryDir config_;
  // Receives the stills; Pictures() counts its bitmaps.
  QTemporaryDir pictures_;
  std::unique_ptr<profile::SettingsFile> file_;
  // Recreated by Open in each test and destroyed in cleanup.
  std::unique_ptr<shell::FrameDialog> frame_;

  ControlPanel& Open(int type) {
    frame_ = std::make_unique<shell::FrameDialog>(*file_, type, QStringLiteral("Test"), 0x0804);
    // Save-path choice 1 with this name sends stills into pictures_.
    frame_->ApplySavePathChoice(1, pictures_.filePath(QStringLiteral("Capture0.bmp")));
    return frame_->controlPanel();
  }
  QStringList Pictures() const { return QDir(pictures_.path()).entryList({"*.bmp"}, QDir::Files); }

 private slots:
  // One simulator serves all tests. The environment is set before InitResources and the settings
  // file are created, so both use the temporary directory.
  void initTestCase() {
    sim_ = std::make_unique<kelm::test::SimCam>(
        std::vector<std::string>{"--deterministic", "--bandwidth", "unlimited"});
    sim_->export_device_dir();
    qputenv("ORVIX_CONFIG_DIR", config_.path().toUtf8());
    qputenv("XDG_DATA_HOME", config_.path().toUtf8());
    InitResources();
    file_ = std::make_unique<profile::SettingsFile>(config_.filePath(QStringLiteral("MRV.INI")));
  }
  void cleanup() { frame_.reset(); }
  void cleanupTestCase() { sim_.reset(); }

  void triggeredCardIsSavedThroughThePanel() {
    ControlPanel& panel = Open(4);
    QVERIFY(panel.hasCamera());
    auto* card = dynamic_cast<panel::PanelCardDetector*>(panel.cardDetector());
    QVERIFY(card);
    // The view is switched on first, so the check after SetCardDetection shows that card mode
    // stopped it.
    panel.SetPlayState(true);
    // Set directly in the state, so the captured card is saved without pressing the snapshot
    // button.
    panel.state().settings.bSaveAutoDetect = true;
    panel.SetCardDetection(true);
    QVERIFY(!panel.state().play);
    QVERIFY(card->mode().window().isVisible());
    // The card can only be triggered once the simulator reports detection armed.
    QTRY_VERIFY_WITH_TIMEOUT(sim_->control("state 0").find("armed=1") != std::string::npos, 20000);
    sim_->control("card 0");
    QTRY_COMPARE_WITH_TIMEOUT(Pictures().size(), 1, 30000);
    const CaptureRecord& c = panel.state().capInfo;
    // A 54-byte header plus 3 bytes per pixel. This holds only when Width * 3 is a multiple of 4,
    // so that rows need no padding.
    QCOMPARE(QFileInfo(QDir(pictures_.path()).filePath(Pictures().first())).size(),
             qint64(54 + std::int64_t(c.Width) * c.Height * 3));

    panel.SetCardDetection(false);
    QVERIFY(!card->mode().window().isVisible());
    QVERIFY(panel.state().play);
  }

  void generalSettingsButtonMovesTheCaptureWindow() {
    ControlPanel& panel = Open(0);
    // Zeroed, so the value checked afterwards can only have come from the dialog.
    panel.state().capInfo.OffsetH = 0;
    OnNextDialog<shell::GeneralSettingsDialog>([](shell::GeneralSettingsDialog& d) {
      // (4000, -3) lies off the sensor; the dialog clamps it to 2048 - Width horizontally and to 0
      // vertically.
      emit d.navigatorPane()->captureOffsetChanged(4000, -3);
      d.upDownBox()->click();
    });
    // OnNextDialog was armed first, so its timer finds the dialog this click opens.
    QTest::mouseClick(panel.ui().generalSettings, Qt::LeftButton);
    QCOMPARE(panel.state().capInfo.OffsetH, 2048 - panel.state().capInfo.Width);
    QCOMPARE(panel.state().capInfo.OffsetV, 0);
    QVERIFY(panel.state().settings.bUpDown);
  }

  void specialSettingsButtonKeepsTheFocusStep() {
    ControlPanel& panel = Open(3);
    OnNextDialog<shell::SpecialSettingsDialog>([](shell::SpecialSettingsDialog& d) { d.focusSpin()->setValue(77); });
    QTest::mouseClick(panel.ui().specialSettings, Qt::LeftButton);
    QCOMPARE(panel.state().settings.nFocusStep, 77);
  }
};

QTEST_MAIN(PanelPluginsTest)
#include "panel_plugins_test.moc"
