// The view window on Qt's offscreen platform (frame margins of 2 pixels, window states
// reported): creation, placement by client size, minimised and maximised refusals, clicks, and
// the absent close button.
#include <QGuiApplication>
#include <QMouseEvent>

#include "live_view.h"
#include "qt_pump.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;

// Overlapped window with caption, system menu, sizing frame, minimise and maximise boxes, visible.
constexpr std::int32_t kViewerStyle = 0x10CF0000;

// Fixture for the view window on the offscreen platform. It adds helpers that start the view and
// read its placement back through the library.
class ViewWindow : public LiveView {
 protected:
  // Width and height of -1 leave the size to the capture, which the first test expects as the
  // outer size. Failures are reported with EXPECT rather than ASSERT because ASSERT cannot be used
  // in a function that returns a value. The helper waits up to 5s for the window to be exposed.
  QWindow* start_window(int x = 30, int y = 40, int w = -1, int h = -1) {
    EXPECT_EQ(KelmStartView(h_, "live", kViewerStyle, x, y, w, h, nullptr, 0), KELM_OK);
    QWindow* win = find_window("live");
    EXPECT_NE(win, nullptr);
    if (win) pump_until([&] { return win->isExposed(); }, 5s);
    return win;
  }
  // The record starts at -1 everywhere, so a call that writes nothing can be told apart from one
  // that writes zeros.
  static ViewRect placement(KelmHandle h, KelmStatus* status) {
    ViewRect r{-1, -1, -1, -1};
    *status = KelmGetViewWin(h, &r);
    return r;
  }
};

TEST_F(ViewWindow, OpensAtTheCaptureSizeWithTheLibraryIconAndNoCloseButton) {
  open();
  QWindow* win = start_window();
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(win->frameGeometry(), QRect(30, 40, 640, 480)) << "outer size = capture size";
  EXPECT_FALSE(win->flags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(win->icon().isNull());
  EXPECT_FALSE(win->icon().pixmap(32, 32).isNull());
  // QWindow::close returns false when the close is refused, and the window must stay visible
  // afterwards.
  EXPECT_FALSE(win->close()) << "the caption cannot close the view";
  EXPECT_TRUE(win->isVisible());
  ASSERT_EQ(KelmStopView(h_), KELM_OK);
  EXPECT_EQ(find_window("live"), nullptr) << "KelmStopView closes it";
}

// The view takes its placement as the client area. The outer frame grows by the platform's
// margins, and reading the placement back returns the client values unchanged.
TEST_F(ViewWindow, PlacementSetsTheClientSizeWhateverTheFrameTakes) {
  open();
  QWindow* win = start_window();
  ASSERT_NE(win, nullptr);
  const QMargins m = win->frameMargins();
  ASSERT_GT(m.left() + m.right(), 0) << "the offscreen platform draws a frame";
  ASSERT_GT(m.top() + m.bottom(), 0);
  const ViewRect want{100, 50, 320, 200};
  ASSERT_EQ(KelmSetViewWin(h_, &want), KELM_OK);
  ASSERT_TRUE(pump_until([&] { return win->width() == 320 && win->height() == 200; }, 5s));
  EXPECT_EQ(win->frameGeometry(),
            QRect(100, 50, 320 + m.left() + m.right(), 200 + m.top() + m.bottom()));
  KelmStatus status;
  const ViewRect got = placement(h_, &status);
  EXPECT_EQ(status, KELM_OK);
  EXPECT_EQ(got.Left, 100);
  EXPECT_EQ(got.Top, 50);
  EXPECT_EQ(got.Width, 320);
  EXPECT_EQ(got.Height, 200);
}

// In both states the read is refused with KELM_ERR_STATE, yet it still fills in 0,0 and the
// 640x480 picture size. Once the window is back in the normal state, the same null records are
// refused as arguments instead.
TEST_F(ViewWindow, MinimisedOrMaximisedRefusesPlacementAndReportsThePictureSize) {
  open();
  QWindow* win = start_window();
  ASSERT_NE(win, nullptr);
  for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized}) {
    win->setWindowState(state);
    ASSERT_TRUE(pump_until([&] { return win->windowStates().testFlag(state); }, 5s));
    KelmStatus status;
    const ViewRect got = placement(h_, &status);
    EXPECT_EQ(status, KELM_ERR_STATE) << state;
    EXPECT_EQ(got.Left, 0);
    EXPECT_EQ(got.Top, 0);
    EXPECT_EQ(got.Width, 640);
    EXPECT_EQ(got.Height, 480);
    const ViewRect want{0, 0, 100, 100};
    EXPECT_EQ(KelmSetViewWin(h_, &want), KELM_ERR_STATE) << state;
    // A null record meets the refusing state: the state's code wins.
    EXPECT_EQ(KelmSetViewWin(h_, nullptr), KELM_ERR_STATE) << state;
    EXPECT_EQ(KelmGetViewWin(h_, nullptr), KELM_ERR_STATE) << state;
    // Returning to the normal state before the next round means each state is tested on its own.
    win->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(pump_until([&] { return win->windowStates() == Qt::WindowNoState; }, 5s));
  }
  KelmStatus status;
  placement(h_, &status);
  EXPECT_EQ(status, KELM_OK);
  EXPECT_EQ(KelmSetViewWin(h_, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmGetViewWin(h_, nullptr), KELM_ERR_ARGUMENT);
}

// The 1280x1024 picture sits in an 800x600 client. A click at 400,300 maps to 400 * 1280 / 800 =
// 640 and 300 * 1024 / 600 = 512. A click at 799,0 maps to 1278.4, which truncates to 1278.
TEST_F(ViewWindow, LeftClickReachesTheCallbackInPictureCoordinates) {
  open();
  set_size(1280, 1024);
  QWindow* win = start_window();
  ASSERT_NE(win, nullptr);
  const ViewRect client{0, 0, 800, 600};
  ASSERT_EQ(KelmSetViewWin(h_, &client), KELM_OK);
  ASSERT_TRUE(pump_until([&] { return win->width() == 800 && win->height() == 600; }, 5s));
  watch();
  struct Click {
    QPointF at;
    Qt::MouseButton button;
    int want_x, want_y;
  };
  // The right click expects the point left by the previous left click, proving it changed nothing.
  const Click clicks[] = {
      {{400, 300}, Qt::LeftButton, 640, 512},
      {{799, 0}, Qt::LeftButton, 1278, 0},
      {{10, 10}, Qt::RightButton, 1278, 0},  // only the left button counts
  };
  for (const Click& c : clicks) {
    QMouseEvent press(QEvent::MouseButtonPress, c.at, win->mapToGlobal(c.at), c.button, c.button,
                      Qt::NoModifier);
    QGuiApplication::sendEvent(win, &press);
    const int n = seen_.frames.load();
    // Waiting for two frames beyond the count at the press ensures the point checked comes from a
    // frame delivered after the click was handled.
    ASSERT_TRUE(pump_until([&] { return seen_.frames.load() > n + 1; }));
    EXPECT_EQ(seen_.point_x.load(), c.want_x);
    EXPECT_EQ(seen_.point_y.load(), c.want_y);
  }
}

}  // namespace
}  // namespace kelm::test

// The offscreen platform must be set before QGuiApplication is built, because the platform is
// chosen at construction.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
