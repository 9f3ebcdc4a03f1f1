// Recording and saving through the public exports, from a running simulated camera: the file
// holds what the view showed (also right after a change of size or depth), plays at the speed
// it was taken, and a target that cannot be written now is refused at once with nothing left
// behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "avi_test_support.h"
#include "kelmapi.h"
#include "sim_cam.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ffprobe's answer for the first video stream, one value per requested entry, comma-separated.
std::string probe(const fs::path& avi, const std::string& entries) {
  const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" +
                          entries + " -of csv=p=0 '" + avi.string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

double rational(const std::string& text) {  // "30000/1001" or "12.5"
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::stod(text);
  return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// A file size limit plays a disk that is full from the start (the header does not fit).
class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

class RecordingExports : public ::testing::Test {
 protected:
  explicit RecordingExports(std::vector<std::string> args = {"--bandwidth", "unlimited"})
      : sim_(std::move(args)) {
    sim_.export_device_dir();
    raw_.resize(2048 * 1536);
    info_ = CapInfo{raw_.data(), 480, 640, 0, 0, 50, {40, 40, 40}, 0};
  }
  ~RecordingExports() override {
    if (h_) KelmUninitialize(&h_);
  }
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  void open_and_view() {
    ASSERT_EQ(KelmInitialize("Pelmar", nullptr, &info_, &h_), KELM_OK);
    ASSERT_EQ(KelmStartView(h_, "rec", 0, 0, 0, -1, -1, nullptr, 0), KELM_OK);
    ASSERT_EQ(KelmSetFrameCallback(h_, &RecordingExports::count, &frames_), KELM_OK);
    ASSERT_TRUE(more_frames(3));
  }
  static void count(std::uint8_t*, std::int32_t*, void* user) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
  }
  bool more_frames(int n, std::chrono::seconds limit = 30s) {
    const int target = frames_ + n;
    const auto until = Clock::now() + limit;
    while (frames_ < target) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  SimCam sim_;
  ScratchDir dir_;
  std::vector<std::uint8_t> raw_;
  CapInfo info_{};
  KelmHandle h_ = nullptr;
  std::atomic<int> frames_{0};
};

// Recording started right after a change of size or depth, before a picture of the new format
// was converted (or with the change made while paused): the file is in the new format and holds
// the pictures the view showed while recording.
TEST_F(RecordingExports, StartRightAfterAFormatChangeRecordsTheNewFormat) {
  struct Case {
    const char* what;
    bool paused;
    int width, height;
    bool grey;
    const char* pix_fmt;
  };
  const Case cases[] = {{"smaller", false, 320, 240, false, "bgr24"},
                        {"grey", false, 640, 480, true, "pal8"},
                        {"larger while paused", true, 800, 600, false, "bgr24"}};
  open_and_view();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.paused) {
      ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
    }
    info_.Width = c.width;
    info_.Height = c.height;
    ASSERT_EQ(KelmSetCapInfo(h_, &info_), KELM_OK);
    ASSERT_EQ(KelmSetParam(h_, 0, c.grey ? 1 : 0), KELM_OK);
    const fs::path file = dir_.file(std::string(c.what) + ".avi");
    const int before_start = frames_;
    ASSERT_EQ(KelmCaptureToAvi(h_, 1, file.c_str()), KELM_OK);
    const int after_start = frames_;
    if (c.paused) {
      ASSERT_EQ(KelmPauseView(h_, 0), KELM_OK);
    }
    ASSERT_TRUE(more_frames(12));
    // Pictures shown while surely recording, and while possibly recording.
    const int shown = frames_ - after_start;
    ASSERT_EQ(KelmCaptureToAvi(h_, 0, nullptr), KELM_OK);
    const int shown_by_stop = frames_ - before_start;
    const std::string facts = probe(file, "width,height,pix_fmt,nb_read_frames");
    SCOPED_TRACE(facts);
    int w = 0, h = 0, n = 0;
    char fmt[16] = {};
    ASSERT_EQ(std::sscanf(facts.c_str(), "%d,%d,%15[^,],%d", &w, &h, fmt, &n), 4);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_STREQ(fmt, c.pix_fmt);
    // Only the few pictures converted before the change reached the frames are missing.
    EXPECT_GE(n, shown - 4);
    EXPECT_LE(n, shown_by_stop + 1);  // the last one may still be in its callback
  }
}

// Targets that cannot be written now are refused with 3 at once, leave no file behind and do
// not hold the caller: a device that takes nothing, a proc file, a FIFO nobody reads, a disk
// full from the first byte.
TEST_F(RecordingExports, UnwritableTargetsAreRefusedAtOnceWithNothingLeft) {
  open_and_view();
  const fs::path fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path full = dir_.file("full.avi");
  struct Case {
    const char* what;
    std::string path;
    rlim_t file_size_limit;  // 0: none
  };
  const Case cases[] = {{"/dev/full", "/dev/full", 0},
                        {"proc file", "/proc/version", 0},
                        {"FIFO without a reader", fifo.string(), 0},
                        {"missing folder", dir_.file("none/x.avi").string(), 0},
                        {"full disk", full.string(), 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto t0 = Clock::now();
    {
      std::unique_ptr<FullDisk> disk;
      if (c.file_size_limit) disk = std::make_unique<FullDisk>(c.file_size_limit);
      EXPECT_EQ(KelmCaptureToAvi(h_, 1, c.path.c_str()), KELM_ERR_FILE);
    }
    EXPECT_LT(Clock::now() - t0, 5s);
    EXPECT_EQ(KelmCaptureToAvi(h_, 0, nullptr), KELM_OK) << "nothing was recording";
  }
  EXPECT_FALSE(fs::exists(full)) << "a failed start leaves no empty file";
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// Still pictures to the same targets: 3 at once, never a hang, and a failed JPEG or BMP leaves
// no empty or cut-off file.
TEST_F(RecordingExports, StillsToUnwritableTargetsFailAtOnceWithNothingLeft) {
  open_and_view();
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  const fs::path fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::uint8_t> rgb(640 * 480 * 3);
  using Save = KelmStatus (*)(KelmHandle, CapInfo*, std::uint8_t*, const char*);
  const struct {
    const char* what;
    Save save;
  } writers[] = {
      {"rgb bmp", [](KelmHandle h, CapInfo* i, std::uint8_t* p, const char* f) { return KelmGetRgbFrameToBmp(h, i, p, f); }},
      {"jpeg", [](KelmHandle h, CapInfo* i, std::uint8_t* p, const char* f) { return KelmGetRgbFrameToJpeg(h, i, p, f, 75); }},
      {"raw bmp", [](KelmHandle h, CapInfo* i, std::uint8_t*, const char* f) { return KelmGetRawFrameToBmp(h, i, f); }},
      {"paused bmp", [](KelmHandle h, CapInfo*, std::uint8_t* p, const char* f) { return KelmGetPausedFrameToBmp(h, p, f); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.what);
    const auto t0 = Clock::now();
    EXPECT_EQ(w.save(h_, &info_, rgb.data(), fifo.c_str()), KELM_ERR_FILE) << "FIFO without a reader";
    EXPECT_EQ(w.save(h_, &info_, rgb.data(), "/dev/full"), KELM_ERR_FILE);
    EXPECT_LT(Clock::now() - t0, 5s);
    const fs::path file = dir_.file(std::string(w.what) + ".out");
    {
      FullDisk disk(4096);
      EXPECT_EQ(w.save(h_, &info_, rgb.data(), file.c_str()), KELM_ERR_FILE) << "disk full";
    }
    EXPECT_FALSE(fs::exists(file));
    // And with room the same call writes the file.
    EXPECT_EQ(w.save(h_, &info_, rgb.data(), file.c_str()), KELM_OK);
    EXPECT_GT(fs::file_size(file), 4096u);
  }
}

// A FIFO that has a reader takes the picture.
TEST_F(RecordingExports, FifoWithAReaderTakesTheStill) {
  open_and_view();
  const fs::path fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::atomic<std::size_t> got{0};
  std::atomic<bool> done{false};
  std::thread drain([&] {
    std::vector<char> buf(65536);
    while (!done) {
      const ssize_t n = ::read(reader, buf.data(), buf.size());
      if (n > 0) got += std::size_t(n);
      else std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::uint8_t> rgb(640 * 480 * 3);
  EXPECT_EQ(KelmGetRgbFrameToBmp(h_, &info_, rgb.data(), fifo.c_str()), KELM_OK);
  const auto until = Clock::now() + 10s;
  while (got < 54 + 640 * 480 * 3 && Clock::now() < until) std::this_thread::sleep_for(5ms);
  done = true;
  drain.join();
  ::close(reader);
  EXPECT_EQ(got, 54u + 640 * 480 * 3);
}

// The simulator paced to about 10 frames per second: the recorded file plays at the rate the
// frames came at, not at a nominal 15.
class PacedRecording : public RecordingExports {
 protected:
  PacedRecording() : RecordingExports({"--bandwidth", "3000000"}) {}  // 640x480: ~10 a second
};

TEST_F(PacedRecording, FilePlaysAtTheSpeedItWasTaken) {
  open_and_view();
  const fs::path file = dir_.file("paced.avi");
  ASSERT_EQ(KelmCaptureToAvi(h_, 1, file.c_str()), KELM_OK);
  const int first = frames_;
  const auto t0 = Clock::now();
  ASSERT_TRUE(more_frames(25));
  const auto t1 = Clock::now();
  ASSERT_EQ(KelmCaptureToAvi(h_, 0, nullptr), KELM_OK);
  const int taken = frames_ - first;
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  const double real_rate = taken / seconds;

  const std::string facts = probe(file, "avg_frame_rate,nb_read_frames");
  SCOPED_TRACE(facts + ", measured " + std::to_string(real_rate) + " fps");
  const auto comma = facts.find(',');
  ASSERT_NE(comma, std::string::npos);
  const double rate = rational(facts.substr(0, comma));
  const int n = std::stoi(facts.substr(comma + 1));
  EXPECT_NEAR(n, taken, 2);
  EXPECT_NEAR(rate, real_rate, 0.2 * real_rate);
  EXPECT_NEAR(n / rate, seconds, 0.25 * seconds) << "plays as long as it was taken";
}

// A recording without two frames has no rate of its own: the nominal 15.
TEST_F(RecordingExports, RecordingWithoutFramesKeepsTheNominalRate) {
  open_and_view();
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  const fs::path file = dir_.file("empty.avi");
  ASSERT_EQ(KelmCaptureToAvi(h_, 1, file.c_str()), KELM_OK);
  ASSERT_EQ(KelmCaptureToAvi(h_, 0, nullptr), KELM_OK);
  EXPECT_EQ(probe(file, "r_frame_rate"), "15/1");
}

}  // namespace
}  // namespace kelm::test
