// What the view window really puts on an X screen: the picture stretched over the whole client
// area with nearest-neighbour scaling. Runs on $DISPLAY, or on an Xvfb it starts itself; skips
// when neither exists.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "live_view.h"
#include "qt_pump.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;

bool g_have_display = false;

class ViewScreen : public LiveView {
 protected:
  ViewScreen() : LiveView({"--deterministic", "--bandwidth", "unlimited", "--focus-start", "200"}) {}
  void SetUp() override {
    if (!g_have_display) GTEST_SKIP() << "no X display and no Xvfb";
  }
};

TEST_F(ViewScreen, PictureIsStretchedNearestNeighbourOverTheWholeClientArea) {
  open();
  set_size(320, 240);
  ASSERT_EQ(KelmStartView(h_, "screen", 0x10CF0000, 0, 0, 320, 240, nullptr, 0), KELM_OK);
  QWindow* win = find_window("screen");
  ASSERT_NE(win, nullptr);
  const ViewRect client{0, 0, 480, 300};  // 1.5 x 1.25: every source pixel covers 1 or 2 pixels
  ASSERT_EQ(KelmSetViewWin(h_, &client), KELM_OK);
  ASSERT_TRUE(pump_until([&] { return win->isExposed() && win->width() == 480 && win->height() == 300; }));
  watch();
  ASSERT_TRUE(pump_until([&] { return seen_.frames.load() >= 3; }));
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  std::vector<std::uint8_t> picture(dib_bytes(320, 240, 24));
  ASSERT_EQ(KelmGetPausedFrame(h_, picture.data()), KELM_OK);
  pump_for(500ms);  // the paused copy is painted

  const QImage shot = win->screen()->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.width(), 480);
  ASSERT_EQ(shot.height(), 300);
  const std::size_t stride = 320 * 3;
  auto source = [&](int x, int y) {
    const std::uint8_t* p = picture.data() + stride * std::size_t(239 - y) + std::size_t(x) * 3;
    return qRgb(p[2], p[1], p[0]);
  };
  // Each screen pixel must be exactly one picture pixel near where nearest-neighbour puts it
  // (the rounding rule at the seams is Qt's); a smoothed or unstretched picture fails here.
  int misses = 0, distinct = 0;
  QRgb first = shot.pixel(0, 0);
  for (int sy = 0; sy < 300; sy += 3) {
    for (int sx = 0; sx < 480; sx += 3) {
      const QRgb got = shot.pixel(sx, sy);
      if (got != first) ++distinct;
      const int px = (2 * sx + 1) * 320 / (2 * 480);
      const int py = (2 * sy + 1) * 240 / (2 * 300);
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const int x = std::clamp(px + dx, 0, 319), y = std::clamp(py + dy, 0, 239);
          found = source(x, y) == (got | 0xFF000000u);
        }
      if (!found && ++misses <= 5) ADD_FAILURE() << "screen " << sx << "," << sy << " is no picture pixel";
    }
  }
  EXPECT_EQ(misses, 0);
  EXPECT_GT(distinct, 100) << "the picture is not a flat colour: the comparison means something";
  // The corners show the picture's corners: nothing but the picture is drawn.
  EXPECT_EQ(shot.pixel(0, 0) | 0xFF000000u, source(0, 0));
  EXPECT_EQ(shot.pixel(479, 299) | 0xFF000000u, source(319, 239));
}

// An Xvfb of our own, ended with the process.
struct OwnXServer {
  pid_t pid = -1;
  ~OwnXServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // Starts Xvfb and exports DISPLAY; false when there is none.
  bool start() {
    std::string xvfb;
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
      if (access((std::string(dir) + "/Xvfb").c_str(), X_OK) == 0) xvfb = std::string(dir) + "/Xvfb";
    if (xvfb.empty()) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    std::size_t got = 0;
    while (got < sizeof buf - 1) {
      const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
      if (n <= 0 || buf[got + std::size_t(n) - 1] == '\n') {
        if (n > 0) got += std::size_t(n);
        break;
      }
      got += std::size_t(n);
    }
    close(fds[0]);
    if (got == 0) return false;
    setenv("DISPLAY", (":" + std::string(buf, std::strcspn(buf, "\n"))).c_str(), 1);
    return true;
  }
};

}  // namespace
}  // namespace kelm::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  kelm::test::OwnXServer server;
  const char* display = std::getenv("DISPLAY");
  kelm::test::g_have_display = (display && *display) || server.start();
  if (!kelm::test::g_have_display) return RUN_ALL_TESTS();
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
