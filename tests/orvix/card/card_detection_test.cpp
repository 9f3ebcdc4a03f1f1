// Card detection end to end over kelm-simcam: the mode stops the view and shows the window, a
// triggered card appears and is saved with automatic saving, or by the snapshot otherwise; the
// worker ends detection on the device and never outlives the mode, even in a slow call.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "orvix/panel/card/card_detection.h"
#include "orvix/panel/card/card_image_window.h"
#include "orvix/session/camera_session.h"
#include "sim_cam.h"

using namespace orvix;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Panel {
  QTemporaryDir dir;
  std::vector<std::uint8_t> raw = std::vector<std::uint8_t>(kWidth * kHeight);
  CaptureRecord record;
  CameraSession session;
  std::vector<bool> playStates;
  int stillIndex = 0;
  std::function<void()> saveCard;

  Panel() {
    record.Buffer = raw.data();
    record.Width = kWidth;
    record.Height = kHeight;
    record.OffsetH = (2048 - kWidth) / 2;
    record.OffsetV = (1536 - kHeight) / 2;
    record.Exposure = 95;
    record.Gain[0] = record.Gain[1] = record.Gain[2] = 44;
  }
  QString still(int i) const { return dir.filePath(QString("img%1.bmp").arg(i)); }
  std::unique_ptr<CardDetection> cardMode() {
    CardDetection::PanelHooks hooks;
    hooks.setPlayState = [this](bool play) { playStates.push_back(play); };
    hooks.viewPlacement = [] { return QRect(30, 40, 320, 240); };
    hooks.cardCaptured = [this] { saveCard(); };
    auto mode = std::make_unique<CardDetection>(session, hooks);
    // As the panel saves a card: the next still name, the index advanced only on success.
    CardDetection* m = mode.get();
    saveCard = [this, m] {
      if (m->window().SaveBmp(still(stillIndex)) == 1) ++stillIndex;
    };
    mode->setCaptureRecord(record);
    return mode;
  }
};

std::string field(const std::string& state, const std::string& key) {
  const auto at = state.find(key + "=");
  if (at == std::string::npos) return {};
  const auto end = state.find(' ', at);
  return state.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
}

}  // namespace

class CardDetectionTest : public QObject {
  Q_OBJECT

 private slots:
  void triggeredCardIsShownAndSavedAutomatically() {
    kelm::test::SimCam sim({"--deterministic", "--bandwidth", "unlimited"});
    sim.export_device_dir();
    Panel panel;
    QCOMPARE(panel.session.open(panel.record), int(StatusOk));
    auto mode = panel.cardMode();
    QVERIFY(mode->SetFormat(kWidth, kHeight, 24));
    mode->setSaveAutoDetect(true);

    mode->SetCardDetection(true);
    mode->SetCardDetection(true);  // a second call keeps the one worker
    QCOMPARE(panel.playStates, std::vector<bool>{false});
    QVERIFY(mode->window().isVisible());
    QCOMPARE(mode->window().size(), QSize(320, 240));
    QTRY_COMPARE_WITH_TIMEOUT(field(sim.control("state 0"), "armed"), std::string("1"), 20000);

    QCOMPARE(sim.control("card 0").rfind("ok", 0), 0u);
    QTRY_COMPARE_WITH_TIMEOUT(panel.stillIndex, 1, 30000);
    QCOMPARE(QFileInfo(panel.still(0)).size(), qint64(54 + kWidth * kHeight * 3));
    const QImage saved(panel.still(0));
    QCOMPARE(saved.size(), QSize(kWidth, kHeight));
    // The chart, not an empty buffer.
    QVERIFY(saved.pixel(kWidth / 2, kHeight / 2) != saved.pixel(5, 5) ||
            saved.pixel(kWidth / 4, kHeight / 4) != saved.pixel(5, 5));

    mode->SetCardDetection(false);
    QVERIFY(!mode->window().isVisible());
    QCOMPARE(panel.playStates, (std::vector<bool>{false, true}));
    // The worker ended detection on the device before it was released.
    QCOMPARE(field(sim.control("state 0"), "armed"), std::string("0"));
    QCOMPARE(field(sim.control("state 0"), "card"), std::string("0"));
  }

  void withoutAutoSaveTheSnapshotSavesTheRawCard() {
    kelm::test::SimCam sim({"--deterministic", "--bandwidth", "unlimited"});
    sim.export_device_dir();
    Panel panel;
    QCOMPARE(panel.session.open(panel.record), int(StatusOk));
    auto mode = panel.cardMode();
    QVERIFY(mode->SetFormat(kWidth, kHeight, 8));
    mode->setCaptureRaw(true);
    mode->SetCardDetection(true);
    QTRY_COMPARE_WITH_TIMEOUT(field(sim.control("state 0"), "armed"), std::string("1"), 20000);
    sim.control("card 0");
    // Shown (the card is acknowledged once its frame is in the window), not saved.
    QTRY_COMPARE_WITH_TIMEOUT(field(sim.control("state 0"), "card"), std::string("0"), 30000);
    QTest::qWait(200);
    QCOMPARE(panel.stillIndex, 0);
    QVERIFY(!QFileInfo::exists(panel.still(0)));

    panel.saveCard();  // the snapshot button
    QCOMPARE(panel.stillIndex, 1);
    QCOMPARE(QFileInfo(panel.still(0)).size(), qint64(1078 + kWidth * kHeight));
    const QImage saved(panel.still(0));
    QVERIFY(saved.isGrayscale());
    mode->SetCardDetection(false);
  }

  void switchingOffWithoutAWorkerOnlyRestartsTheView() {
    Panel panel;  // no camera needed
    auto mode = panel.cardMode();
    mode->SetCardDetection(false);
    QCOMPARE(panel.playStates, std::vector<bool>{true});
    QVERIFY(!mode->window().isVisible());
  }

  void teardownWaitsForACallThatTimesOut() {
    kelm::test::SimCam sim({"--deterministic", "--bandwidth", "unlimited"});
    sim.export_device_dir();
    Panel panel;
    QCOMPARE(panel.session.open(panel.record), int(StatusOk));
    auto mode = panel.cardMode();
    QVERIFY(mode->SetFormat(kWidth, kHeight, 24));
    mode->SetCardDetection(true);
    QTRY_COMPARE_WITH_TIMEOUT(field(sim.control("state 0"), "armed"), std::string("1"), 20000);
    // The next replies never come: the worker's last calls wait out the library's time limits.
    sim.control("fault 0 timeout 3");
    QElapsedTimer clock;
    clock.start();
    mode.reset();  // joins; the address sanitizer sees any use of the freed mode or window
    // Waited for the timed-out call instead of abandoning a running thread.
    QVERIFY(clock.elapsed() >= 900);
    QVERIFY(clock.elapsed() < 20000);
  }
};

QTEST_MAIN(CardDetectionTest)
#include "card_detection_test.moc"
