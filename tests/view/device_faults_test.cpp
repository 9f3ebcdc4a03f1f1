// A view whose camera goes away or stops answering, through the public API against the real
// simulator: the view keeps to its own camera, and nothing waits on a frozen device.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "live_view.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string serial_of(KelmHandle h) {
  char serial[40] = {};
  EXPECT_EQ(KelmGetSerialsNum(h, serial), KELM_OK);
  return serial;
}

class TwoCameraView : public LiveView {
 protected:
  TwoCameraView() : LiveView({"--cameras", "2", "--deterministic", "--bandwidth", "unlimited"}) {}
};

// After an unplug the view retries until its own camera is back; it never streams (or records)
// from the other camera, which stays free for another handle.
TEST_F(TwoCameraView, AfterAnUnplugTheViewWaitsForItsOwnCamera) {
  open();
  start();
  watch();
  ASSERT_TRUE(more_frames(3));
  ASSERT_EQ(serial_of(h_), "KELMSIM-0");
  ASSERT_EQ(sim_.control("unplug 0"), "ok");
  std::this_thread::sleep_for(500ms);
  const int during = seen_.frames.load();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(seen_.frames.load(), during) << "frames while the view's camera is unplugged";
  EXPECT_EQ(serial_of(h_), "KELMSIM-0");

  KelmHandle other = nullptr;
  CapInfo info = info_;
  EXPECT_EQ(KelmInitialize("Pelmar", nullptr, &info, &other), KELM_OK) << "the other camera is free";
  EXPECT_EQ(serial_of(other), "KELMSIM-1");
  KelmUninitialize(&other);

  ASSERT_EQ(sim_.control("replug 0"), "ok");
  EXPECT_TRUE(more_frames(5)) << "the view streams again once its camera is back";
  EXPECT_EQ(serial_of(h_), "KELMSIM-0");
}

// Stops a process (SIGSTOP) until end() or, at the latest, `limit` later (SIGCONT), so a test that
// fails by hanging still ends.
class Freeze {
 public:
  Freeze(pid_t pid, std::chrono::seconds limit) : pid_(pid) {
    ::kill(pid_, SIGSTOP);
    watchdog_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, limit, [&] { return ended_; });
      ::kill(pid_, SIGCONT);
    });
  }
  ~Freeze() { end(); }
  void end() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    cv_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
  }

 private:
  pid_t pid_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
  std::thread watchdog_;
};

// Connects to `path` without blocking until the listener's backlog is full (a frozen listener
// accepts nothing). Returns the connected sockets.
std::vector<int> fill_backlog(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  std::vector<int> fds;
  for (int i = 0; i < 256; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;  // EAGAIN: full
    }
    fds.push_back(fd);
  }
  return fds;
}

template <typename Fn>
Clock::duration timed(Fn&& fn) {
  const auto t0 = Clock::now();
  fn();
  return Clock::now() - t0;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The simulator process is stopped (SIGSTOP) while a view runs. Each reopen the view tries leaves
// one connection in the device's listen backlog; once it is full (after about 20 s of a freeze) a
// blocking connect() waits in the kernel for as long as the freeze lasts, and everything behind
// it with it. The test fills the backlog at once, as 20 s of reopening would, and freezes the
// device for at most 30 s: every export must answer within its deadlines meanwhile.
class FrozenDevice : public LiveView {};

TEST_F(FrozenDevice, NoExportWaitsForTheFreezeToEnd) {
  open();
  start();
  watch();
  ASSERT_TRUE(more_frames(3));
  std::vector<std::uint8_t> raw(640 * 480);
  CapInfo fetch = info_;
  fetch.Buffer = raw.data();
  {
    Freeze freeze(sim_.pid(), 30s);
    const std::vector<int> pending = fill_backlog(sim_.socket_path(0));
    ASSERT_FALSE(pending.empty());
    // The view's transfer in flight times out and it starts reopening the link.
    std::this_thread::sleep_for(2500ms);
    const int frozen_frames = seen_.frames.load();

    // An on-demand fetch waits for the view's exchange or reopen, fails, reopens: bounded.
    KelmStatus r = KELM_OK;
    Clock::duration times[5] = {};
    auto took = timed([&] { r = KelmGetRawFrame(h_, &fetch); });
    times[0] = took;
    EXPECT_EQ(r, KELM_ERR_FRAME);
    EXPECT_LT(took, 6s) << "KelmGetRawFrame took " << seconds(took) << " s";

    // Pausing stops the threads without waiting on a reopen; resuming starts them again.
    took = timed([&] { r = KelmPauseView(h_, 1); });
    times[1] = took;
    EXPECT_EQ(r, KELM_OK);
    EXPECT_LT(took, 2s) << "KelmPauseView took " << seconds(took) << " s";
    EXPECT_EQ(KelmPauseView(h_, 0), KELM_OK);

    // A new handle finds no camera it can open within the open's deadline.
    KelmHandle other = nullptr;
    took = timed([&] { r = KelmInitialize("Pelmar", nullptr, &info_, &other); });
    times[2] = took;
    EXPECT_EQ(r, KELM_ERR_NO_DEVICE);
    EXPECT_LT(took, 4s) << "KelmInitialize took " << seconds(took) << " s";
    took = timed([&] { KelmUninitialize(&other); });
    EXPECT_LT(took, 2s) << "KelmUninitialize of the other handle took " << seconds(took) << " s";

    // Stopping never waits on a reopen.
    std::this_thread::sleep_for(1500ms);
    took = timed([&] { r = KelmStopView(h_); });
    times[3] = took;
    EXPECT_EQ(r, KELM_OK);
    EXPECT_LT(took, 2s) << "KelmStopView took " << seconds(took) << " s";

    // Nor does releasing the handle with a view running.
    ASSERT_EQ(KelmStartView(h_, "live", 0, 0, 0, -1, -1, nullptr, 0), KELM_OK);
    std::this_thread::sleep_for(1500ms);
    took = timed([&] { r = KelmUninitialize(&h_); });
    times[4] = took;
    EXPECT_EQ(r, KELM_OK);
    EXPECT_LT(took, 3s) << "KelmUninitialize took " << seconds(took) << " s";
    EXPECT_EQ(seen_.frames.load(), frozen_frames) << "no frames from a frozen device";
    for (int fd : pending) ::close(fd);
    std::printf("frozen device (backlog of %zu filled): KelmGetRawFrame %.2f s, KelmPauseView %.2f s, "
                "KelmInitialize %.2f s, KelmStopView %.2f s, KelmUninitialize %.2f s\n",
                pending.size(), seconds(times[0]), seconds(times[1]), seconds(times[2]),
                seconds(times[3]), seconds(times[4]));
  }

  // The device thaws: a new handle opens it (once the simulator has let go of the connections
  // made while it was frozen) and its view streams again.
  ASSERT_TRUE(eventually([&] { return KelmInitialize("Pelmar", nullptr, &info_, &h_) == KELM_OK; }))
      << "the camera does not open after the freeze";
  start();
  watch();
  EXPECT_TRUE(more_frames(3));
}

}  // namespace
}  // namespace kelm::test
