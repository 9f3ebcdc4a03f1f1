// The live histogram: counts of known 24-bit and 8-bit pictures (padding never counted), the
// rate limit on an injected clock, the settling after a size change, the tool menu's toggle,
// and live frames from kelm-simcam shared with the noise scan, with the picture size in the
// status bar, following a change of resolution.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

#include "orvix/panel/control_panel.h"
#include "orvix/profile/settings_file.h"
#include "orvix/resources/resources.h"
#include "orvix/shell/frame_dialog.h"
#include "orvix/shell/status_bar.h"
#include "orvix/shell/tools/histogram_counts.h"
#include "orvix/shell/tools/histogram_plot.h"
#include "orvix/shell/tools/histogram_window.h"
#include "shell/message_boxes.h"
#include "sim_cam.h"

using namespace orvix;
using namespace orvix::shell;

namespace {

constexpr std::uint16_t kZh = 0x0804;

// A bottom-up picture whose pixel (x, y) has the given bytes, and whose row padding holds 0
// and 255 so that counting it would show.
std::vector<std::uint8_t> Picture(const PictureLayout& layout,
                                  const std::vector<std::vector<std::uint8_t>>& pixels) {
  const std::size_t stride = layout.stride();
  const std::size_t bytes = std::size_t(layout.bitsPerPixel / 8);
  std::vector<std::uint8_t> p(stride * std::size_t(layout.height));
  for (std::size_t row = 0; row < std::size_t(layout.height); ++row)
    for (std::size_t i = std::size_t(layout.width) * bytes; i < stride; ++i)
      p[row * stride + i] = i % 2 ? 255 : 0;
  for (std::size_t i = 0; i < pixels.size(); ++i)
    for (std::size_t b = 0; b < bytes; ++b)
      p[i / std::size_t(layout.width) * stride + i % std::size_t(layout.width) * bytes + b] = pixels[i][b];
  return p;
}

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  UpdateGate::Clock clock() {
    return [this] { return now; };
  }
};

}  // namespace

class HistogramTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitResources(); }

  void countsKnownPictures_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("pixels");  // bytes of each pixel, BGR or grey, row by row
    QTest::addColumn<QList<int>>("atZero");  // red, green, blue (grey first)
    QTest::addColumn<QList<int>>("atFull");
    QTest::addColumn<int>("value7");  // pixels whose red (grey) value is 7
    // 5 x 2 at 24 bits: 15 bytes a row padded to 16.
    QTest::newRow("24-bit, odd width")
        << 5 << 24
        << QByteArray::fromHex("000000" "ff0000" "00ff07" "0707ff" "ffffff"
                               "000007" "070000" "ff0700" "0000ff" "070707")
        << QList<int>{4, 5, 4} << QList<int>{3, 2, 3} << 3;
    // 5 x 2 at 8 bits: 5 bytes a row padded to 8.
    QTest::newRow("8-bit, odd width")
        << 5 << 8 << QByteArray::fromHex("00ff0707ff" "0000ff0780") << QList<int>{3} << QList<int>{3} << 3;
    // 4 x 2 at 24 bits: no padding.
    QTest::newRow("24-bit, no padding")
        << 4 << 24 << QByteArray::fromHex("ffffff" "ffffff" "000000" "000000" "ffffff" "ffffff" "000000" "000000")
        << QList<int>{4, 4, 4} << QList<int>{4, 4, 4} << 0;
  }
  void countsKnownPictures() {
    QFETCH(int, width);
    QFETCH(int, bits);
    QFETCH(QByteArray, pixels);
    QFETCH(QList<int>, atZero);
    QFETCH(QList<int>, atFull);
    QFETCH(int, value7);
    const int bytes = bits / 8;
    const PictureLayout layout{width, int(pixels.size()) / bytes / width, bits};
    std::vector<std::vector<std::uint8_t>> px;
    for (int i = 0; i < pixels.size(); i += bytes) px.emplace_back(pixels.begin() + i, pixels.begin() + i + bytes);
    const auto picture = Picture(layout, px);

    const HistogramCounts counts = CountPicture(picture.data(), layout);
    QCOMPARE(counts.channels, atZero.size());
    QCOMPARE(counts.pixels, std::uint64_t(width * layout.height));
    for (int c = 0; c < counts.channels; ++c) {
      QCOMPARE(int(counts.atZero(c)), atZero[c]);
      QCOMPARE(int(counts.atFull(c)), atFull[c]);
      std::uint64_t sum = 0;
      for (std::uint32_t n : counts.bins[std::size_t(c)]) sum += n;
      QCOMPARE(sum, counts.pixels);  // padding not counted
    }
    QCOMPARE(int(counts.bins[0][7]), value7);
  }

  void invalidLayoutCountsNothing() {
    const std::vector<std::uint8_t> picture(64, 255);
    QCOMPARE(CountPicture(picture.data(), {4, 4, 16}).channels, 0);
    QCOMPARE(CountPicture(picture.data(), {0, 4, 24}).channels, 0);
    QCOMPARE(CountPicture(nullptr, {4, 4, 24}).channels, 0);
  }

  // 1000 frames, one every 10 ms: ten seconds of a 100 fps stream give 100 counted pictures.
  // A slow GUI thread sees the newest counts, never a queue of them.
  void countsAtMostTenPicturesASecond() {
    FakeClock time;
    const PictureLayout layout{4, 2, 8};
    HistogramWindow window(nullptr, nullptr, layout, time.clock());
    std::vector<std::uint8_t> picture(layout.stride() * 2, 0);
    for (int i = 0; i < 1000; ++i) {
      picture[0] = std::uint8_t(i % 200);  // what the latest counted frame held
      window.OnFrame(picture.data());
      time.now += std::chrono::milliseconds(10);
    }
    QCOMPARE(window.countedPictures(), 100);
    QCoreApplication::processEvents();
    QCOMPARE(window.shownUpdates(), 1);
    QCOMPARE(int(window.plot()->counts().bins[0][std::size_t(990 % 200)]), 1);
    QCOMPARE(int(window.plot()->counts().atZero(0)), 7);

    // Irregular frames: never two counts within 100 ms.
    time.now += std::chrono::seconds(1);
    const int before = window.countedPictures();
    const auto start = time.now;
    for (int ms : {0, 99, 100, 150, 199, 200, 299, 301, 399, 400}) {
      time.now = start + std::chrono::milliseconds(ms);
      window.OnFrame(picture.data());
    }
    // Admitted at 0, 100, 200, 301.
    QCOMPARE(window.countedPictures() - before, 4);
  }

  // After a change of size the frames still on their way are not counted with the new size.
  void settlesAfterALayoutChange() {
    FakeClock time;
    HistogramWindow window(nullptr, nullptr, {4, 2, 8}, time.clock());
    std::vector<std::uint8_t> picture(PictureLayout{8, 4, 24}.stride() * 4, 255);
    window.SetLayout({8, 4, 24});
    for (int i = 0; i < HistogramWindow::kSettleFrames; ++i) {
      time.now += std::chrono::seconds(1);
      window.OnFrame(picture.data());
    }
    QCOMPARE(window.countedPictures(), 0);
    time.now += std::chrono::seconds(1);
    window.OnFrame(picture.data());
    QCOMPARE(window.countedPictures(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(window.plot()->counts().pixels, std::uint64_t(32));
    QCOMPARE(int(window.plot()->counts().atFull(HistogramCounts::Blue)), 32);
    QVERIFY(window.clipText(2).contains(QStringLiteral("32 (100.00%)")));
    // The same layout again starts no new settling.
    window.SetLayout({8, 4, 24});
    time.now += std::chrono::seconds(1);
    window.OnFrame(picture.data());
    QCOMPARE(window.countedPictures(), 2);
  }
};

class HistogramFrameTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir config_;
  MessageBoxes boxes_;
  std::unique_ptr<profile::SettingsFile> file_;

  std::unique_ptr<FrameDialog> Open() {
    QFile::remove(config_.filePath(QStringLiteral("MRV.INI")));
    file_ = std::make_unique<profile::SettingsFile>(config_.filePath(QStringLiteral("MRV.INI")));
    return std::make_unique<FrameDialog>(*file_, 2, QStringLiteral("Test"), kZh);
  }

  static QAction* HistogramAction(FrameDialog& frame) {
    return frame.toolMenu().findChild<QAction*>(QStringLiteral("histogramAction"));
  }

 private slots:
  void initTestCase() {
    qputenv("ORVIX_CONFIG_DIR", config_.path().toUtf8());
    qputenv("XDG_DATA_HOME", config_.path().toUtf8());
    InitResources();
  }

  // Without a camera: the menu item opens and closes the window and carries the check mark;
  // closing the window by hand takes the mark away.
  void toggledFromTheToolMenu() {
    qputenv("KELM_DEVICE_DIR", config_.filePath(QStringLiteral("no-cameras")).toUtf8());
    auto frame = Open();
    QAction* action = HistogramAction(*frame);
    QVERIFY(action && action->isCheckable());
    QVERIFY(!action->isChecked());
    action->trigger();
    QVERIFY(frame->histogram() && frame->histogram()->isVisible());
    emit frame->toolMenu().aboutToShow();
    QVERIFY(action->isChecked());
    QVERIFY(!frame->histogram()->clipText(0).isEmpty());  // says why there is nothing yet
    action->trigger();
    QVERIFY(!frame->histogram());
    QVERIFY(!action->isChecked());

    action->trigger();
    frame->histogram()->reject();
    QTRY_VERIFY(!frame->histogram());
    QVERIFY(!action->isChecked());
    QVERIFY(frame->statusBar().PictureSize().isEmpty());
  }

  // Live over the simulated camera, together with the noise scan: both get every frame, the
  // whole picture is counted, and the status bar shows the size beside the frame rate.
  void liveWithTheNoiseScan() {
    kelm::test::SimCam sim({"--deterministic", "--bandwidth", "unlimited"});
    sim.export_device_dir();
    auto frame = Open();
    panel::ControlPanel& panel = frame->controlPanel();
    QVERIFY(panel.hasCamera());
    const PictureLayout layout = panel.pictureLayout();
    QCOMPARE(frame->statusBar().PictureSize(),
             QStringLiteral("%1 x %2").arg(layout.width).arg(layout.height));
    HistogramAction(*frame)->trigger();
    HistogramWindow* window = frame->histogram();
    QVERIFY(window);
    panel.ui().play->click();
    panel.ui().noiseDetect->click();
    QVERIFY(panel.state().noiseDetect);
    QTRY_VERIFY_WITH_TIMEOUT(window->shownUpdates() >= 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(frame->statusBar().Text(1).startsWith(QStringLiteral("噪点：")), 30000);
    const HistogramCounts& counts = window->plot()->counts();
    QCOMPARE(counts.channels, 3);
    QCOMPARE(counts.pixels, std::uint64_t(layout.width) * std::uint64_t(layout.height));
    // The test chart has dark and bright patches: the values spread over the range.
    int used = 0;
    for (std::uint32_t n : counts.bins[HistogramCounts::Green]) used += n > 0;
    QVERIFY2(used > 32, qPrintable(QString::number(used)));

    // Stopping the view ends the scan but not the histogram, which counts again after Play.
    panel.ui().play->click();
    QVERIFY(!panel.state().noiseDetect);
    QVERIFY(frame->histogram());
    const int counted = window->countedPictures();
    panel.ui().play->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->countedPictures() >= counted + 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!frame->statusBar().Text(2).isEmpty(), 5000);

    // A new resolution reaches the status bar and, once its frames arrive, the counts.
    panel.ChooseResolution(1);
    QCOMPARE(frame->statusBar().PictureSize(), QStringLiteral("1024 x 768"));
    QTRY_VERIFY_WITH_TIMEOUT(window->plot()->counts().pixels == 1024u * 768u, 30000);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int status = 0;
  {
    HistogramTest t;
    status |= QTest::qExec(&t, argc, argv);
  }
  {
    HistogramFrameTest t;
    status |= QTest::qExec(&t, argc, argv);
  }
  return status;
}

#include "histogram_test.moc"
