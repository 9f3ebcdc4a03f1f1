// The camera session against the real library and kelm-simcam: opening and its failure causes,
// ownership (move, release), and the relays that bring callbacks to the GUI thread.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "orvix/session/camera_session.h"
#include "sim_cam.h"

using namespace orvix;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Record {
  std::vector<std::uint8_t> raw = std::vector<std::uint8_t>(2048 * 1536);
  CaptureRecord info;
  Record() {
    info.Buffer = raw.data();
    info.Width = kWidth;
    info.Height = kHeight;
    info.OffsetH = (2048 - kWidth) / 2;
    info.OffsetV = (1536 - kHeight) / 2;
    info.Exposure = 95;
    info.Gain[0] = info.Gain[1] = info.Gain[2] = 44;
  }
};

}  // namespace

class CameraSessionTest : public QObject {
  Q_OBJECT

 private slots:
  void noCameraLeavesNothingHeldAndSaysWhy() {
    QTemporaryDir empty;
    qputenv("KELM_DEVICE_DIR", empty.path().toUtf8());
    qputenv("KELM_USB_IDS", "");
    Record r;
    CameraSession s;
    QCOMPARE(s.open(r.info), int(StatusNoDevice));
    QVERIFY(!s.isOpen());
    QVERIFY(statusCause(StatusNoDevice).contains("another program"));
    // Every call on a session without a camera is the library's null-handle answer.
    QCOMPARE(s.rawFrame(r.info), int(StatusNoHandle));
    QCOMPARE(s.startView("x", 0, 0, 0, -1, -1), int(StatusNoHandle));
    QCOMPARE(s.close(), int(StatusNoHandle));
  }

  void ownsTheCameraUntilReleasedAndMovesWithIt() {
    kelm::test::SimCam sim({"--deterministic", "--bandwidth", "unlimited"});
    sim.export_device_dir();
    Record r;
    CameraSession first;
    QCOMPARE(first.open(r.info), int(StatusOk));
    QCOMPARE(first.deviceIndex(), 0);

    // One camera: a second owner finds none free while the first holds it.
    CameraSession second;
    QCOMPARE(second.open(r.info), int(StatusNoDevice));

    CameraSession moved(std::move(first));
    QVERIFY(!first.isOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
    QCOMPARE(first.rawFrame(r.info), int(StatusNoHandle));
    QString serial;
    QCOMPARE(moved.serialNumber(&serial), int(StatusOk));
    QVERIFY(!serial.isEmpty());
    QCOMPARE(moved.rawFrame(r.info), int(StatusOk));

    // Move-assigning over an open session releases it: the camera is free again afterwards.
    moved = CameraSession();
    QCOMPARE(second.open(r.info), int(StatusOk));
    {
      CameraSession scoped(std::move(second));
    }
    CameraSession third;
    QCOMPARE(third.open(r.info), int(StatusOk));
  }

  void frameHandlerRunsOnTheCaptureThreadAndStopsWhenRemoved() {
    kelm::test::SimCam sim({"--deterministic", "--bandwidth", "unlimited"});
    sim.export_device_dir();
    Record r;
    CameraSession s;
    QCOMPARE(s.open(r.info), int(StatusOk));
    QCOMPARE(s.startView("session test", 0x10CF0000, 0, 0, -1, -1), int(StatusOk));

    std::atomic<int> calls{0};
    std::atomic<bool> offGuiThread{true};
    int posted = 0;
    QObject receiver;
    QThread* gui = QThread::currentThread();
    QCOMPARE(s.setFrameHandler(FrameSlot::Scan, [&](const std::uint8_t* picture, int, int) {
      if (QThread::currentThread() == gui) offGuiThread = false;
      // Read the whole picture: a stale pointer shows under the address sanitizer.
      volatile std::uint8_t last = picture[kWidth * 3 * kHeight - 1];
      (void)last;
      calls.fetch_add(1);
      QMetaObject::invokeMethod(&receiver, [&posted] { ++posted; }, Qt::QueuedConnection);
    }),
             int(StatusOk));
    QTRY_VERIFY_WITH_TIMEOUT(posted >= 3, 30000);
    QVERIFY(offGuiThread.load());

    QCOMPARE(s.setFrameHandler(FrameSlot::Scan, {}), int(StatusOk));
    const int after = calls.load();
    QTest::qWait(300);
    QCOMPARE(calls.load(), after);
    QCOMPARE(s.stopView(), int(StatusOk));
  }

  // Two tools share the frames: each slot comes and goes without taking the other's frames, and
  // a handler outlives a stop of the view.
  void frameHandlersComposeAndSurviveARestart() {
    kelm::test::SimCam sim({"--deterministic", "--bandwidth", "unlimited"});
    sim.export_device_dir();
    Record r;
    CameraSession s;
    QCOMPARE(s.open(r.info), int(StatusOk));
    QCOMPARE(s.startView("session test", 0x10CF0000, 0, 0, -1, -1), int(StatusOk));
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    // Both run on each frame, the histogram's slot first.
    std::atomic<bool> histogramRan{false};
    std::atomic<bool> inOrder{true};
    s.setFrameHandler(FrameSlot::Histogram, [&](const std::uint8_t*, int, int) {
      histogramRan = true;
      ++first;
    });
    s.setFrameHandler(FrameSlot::Scan, [&](const std::uint8_t*, int, int) {
      if (!histogramRan.exchange(false)) inOrder = false;
      ++second;
    });
    QTRY_VERIFY_WITH_TIMEOUT(second >= 3, 30000);
    QVERIFY(inOrder.load());

    QCOMPARE(s.setFrameHandler(FrameSlot::Scan, {}), int(StatusOk));
    const int secondAfter = second.load();
    const int firstAfter = first.load();
    QTRY_VERIFY_WITH_TIMEOUT(first >= firstAfter + 3, 30000);
    QCOMPARE(second.load(), secondAfter);

    QCOMPARE(s.stopView(), int(StatusOk));
    QCOMPARE(s.startView("session test", 0x10CF0000, 0, 0, -1, -1), int(StatusOk));
    const int beforeRestart = first.load();
    QTRY_VERIFY_WITH_TIMEOUT(first >= beforeRestart + 3, 30000);

    QCOMPARE(s.setFrameHandler(FrameSlot::Histogram, {}), int(StatusOk));
    const int none = first.load();
    QTest::qWait(300);
    QCOMPARE(first.load(), none);
  }

  void exposureResultArrivesOnTheGuiThread() {
    kelm::test::SimCam sim({"--deterministic", "--bandwidth", "unlimited", "--scene", "grey"});
    sim.export_device_dir();
    Record r;
    CameraSession s;
    QCOMPARE(s.open(r.info), int(StatusOk));
    QCOMPARE(s.startView("session test", 0x10CF0000, 0, 0, -1, -1), int(StatusOk));
    QThread* thread = nullptr;
    int exposure = -1;
    QObject::connect(&s.relay(), &CallbackRelay::exposureDone, &s.relay(), [&](int e) {
      thread = QThread::currentThread();
      exposure = e;
    });
    QCOMPARE(s.setAutoExposure(true, 180), int(StatusOk));
    QTRY_VERIFY_WITH_TIMEOUT(thread != nullptr, 60000);
    QCOMPARE(thread, QThread::currentThread());
    QVERIFY(exposure >= 0);
    // The session ends with the view running: releasing stops it first.
  }

  void whiteBalanceResultUnpacks() {
    const WhiteBalanceResult r = unpackWhiteBalance(32u | 58u << 8 | 44u << 16 | 30u << 24);
    QCOMPARE(r.red, 32);
    QCOMPARE(r.green, 58);
    QCOMPARE(r.blue, 44);
    QCOMPARE(r.exposure, 60);
  }
};

QTEST_MAIN(CameraSessionTest)
#include "camera_session_test.moc"
