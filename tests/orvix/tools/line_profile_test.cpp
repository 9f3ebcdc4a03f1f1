// The line-profile dialog: the clicked row out of 8- and 24-bit frames, the plot's points, the
// channel boxes, rows outside the frame, and the live callback over kelm-simcam.
#include <QCheckBox>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <vector>

#include "orvix/session/camera_session.h"
#include "orvix/shell/tools/line_profile_dialog.h"
#include "orvix/shell/tools/profile_plot.h"
#include "sim_cam.h"

using namespace orvix;

namespace {

constexpr int kPlotHeight = 237;

// A bottom-up frame whose row y (from the top) holds the given pixel, every other byte zero.
std::vector<std::uint8_t> frameWithRow(int width, int height, int bits, int y, std::vector<std::uint8_t> pixel) {
  const int stride = (width * bits / 8 + 3) / 4 * 4;
  std::vector<std::uint8_t> frame(std::size_t(stride) * std::size_t(height));
  std::uint8_t* row = frame.data() + std::size_t(height - y - 1) * std::size_t(stride);
  for (int i = 0; i < width; ++i)
    for (std::size_t b = 0; b < pixel.size(); ++b) row[std::size_t(i) * pixel.size() + b] = pixel[b];
  return frame;
}

int plotY(int value) { return kPlotHeight - int(kPlotHeight * (1.0 / 255.0) * value); }

std::unique_ptr<LineProfileDialog> dialog(int width, int height, int bits) {
  auto d = std::make_unique<LineProfileDialog>(nullptr, nullptr, width, height, bits);
  d->plot()->setFixedSize(386, kPlotHeight);
  return d;
}

}  // namespace

class LineProfileTest : public QObject {
  Q_OBJECT

 private slots:
  void rgbRowGivesOneCurvePerChannel() {
    auto d = dialog(800, 600, 24);
    const auto frame = frameWithRow(800, 600, 24, 10, {10, 128, 255});  // blue, green, red
    d->OnFrame(frame.data(), 5, 10);
    const std::vector<int> red = d->plot()->points(ProfilePlot::Red);
    const std::vector<int> green = d->plot()->points(ProfilePlot::Green);
    const std::vector<int> blue = d->plot()->points(ProfilePlot::Blue);
    QCOMPARE(red, std::vector<int>(800, 0));                 // top edge
    QCOMPARE(green, std::vector<int>(800, plotY(128)));      // about mid-height
    QCOMPARE(blue, std::vector<int>(800, plotY(10)));        // near the bottom
    QCOMPARE(plotY(128), 119);
    QTRY_COMPARE(d->rowText(), QStringLiteral("10"));
  }

  void greyRowIncludesThePadding() {
    auto d = dialog(798, 100, 8);
    const auto frame = frameWithRow(798, 100, 8, 0, {200});
    d->OnFrame(frame.data(), 0, 0);  // the top row of the picture, the last one stored
    const std::vector<int> red = d->plot()->points(ProfilePlot::Red);
    QCOMPARE(int(red.size()), 800);
    QCOMPARE(red[797], plotY(200));
    QCOMPARE(red[798], kPlotHeight);
    QCOMPARE(red[799], kPlotHeight);
    QVERIFY(d->plot()->points(ProfilePlot::Green).empty());
  }

  void clearedChannelEmptiesAtTheNextFrameOnly() {
    auto d = dialog(64, 48, 24);
    d->show();
    const auto frame = frameWithRow(64, 48, 24, 3, {1, 2, 3});
    d->OnFrame(frame.data(), 0, 3);
    auto* green = d->findChildren<QCheckBox*>().at(1);
    QCOMPARE(green->text(), QStringLiteral("绿"));
    QTest::mouseClick(green, Qt::LeftButton);
    QCOMPARE(int(d->plot()->points(ProfilePlot::Green).size()), 64);
    d->OnFrame(frame.data(), 0, 3);
    QVERIFY(d->plot()->points(ProfilePlot::Green).empty());
    QCOMPARE(int(d->plot()->points(ProfilePlot::Red).size()), 64);
    QCOMPARE(int(d->plot()->points(ProfilePlot::Blue).size()), 64);
  }

  void rowOutsideTheFrameIsIgnored_data() {
    QTest::addColumn<int>("y");
    QTest::newRow("above") << -1;
    QTest::newRow("below") << 48;
  }
  void rowOutsideTheFrameIsIgnored() {
    QFETCH(int, y);
    auto d = dialog(64, 48, 24);
    const auto frame = frameWithRow(64, 48, 24, 5, {0, 0, 255});
    d->OnFrame(frame.data(), 0, 5);
    d->OnFrame(frame.data(), 0, y);
    QCOMPARE(d->plot()->points(ProfilePlot::Red), std::vector<int>(64, 0));
  }

  void curvesFollowTheLiveView() {
    kelm::test::SimCam sim({"--deterministic", "--bandwidth", "unlimited"});
    sim.export_device_dir();
    std::vector<std::uint8_t> raw(640 * 480);
    CaptureRecord info;
    info.Buffer = raw.data();
    info.Width = 640;
    info.Height = 480;
    info.Exposure = 95;
    info.Gain[0] = info.Gain[1] = info.Gain[2] = 44;
    CameraSession session;
    QCOMPARE(session.open(info), int(StatusOk));
    QCOMPARE(session.startView("profile test", 0x10CF0000, 0, 0, -1, -1), int(StatusOk));
    {
      LineProfileDialog d(nullptr, &session, 640, 480, 24);
      d.show();
      // No click yet: the view's first point, the top row.
      QTRY_COMPARE_WITH_TIMEOUT(int(d.plot()->points(ProfilePlot::Red).size()), 640, 30000);
      QTRY_COMPARE(d.rowText(), QStringLiteral("0"));
      // A click in the library's view window picks the row (its client area shows the picture 1:1).
      QWindow* view = nullptr;
      for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->title() == QStringLiteral("profile test")) view = w;
      QVERIFY(view);
      view->resize(640, 480);
      QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(100, 321));
      QTRY_COMPARE_WITH_TIMEOUT(d.rowText(), QStringLiteral("321"), 10000);
    }
    // The dialog is gone and the view still runs: no callback may reach it now.
    QTest::qWait(200);
    QCOMPARE(session.stopView(), int(StatusOk));
  }
};

QTEST_MAIN(LineProfileTest)
#include "line_profile_test.moc"
