// A disk slower than the preview: the capture thread waits for a free slot instead of losing a
// frame, and everything it handed over reaches the file in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "avi_file_reader.h"
#include "avi_recorder.h"
#include "avi_test_support.h"

namespace kelm {
namespace {

using namespace std::chrono_literals;

// Holds the writer before its first frame until opened.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, 60s, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

template <typename Pred>
bool eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(AviSlowDisk, AppendWaitsForAFreeSlotAndNoFrameIsLost) {
  constexpr int kFrames = 12;
  test::ScratchDir dir;
  const auto file = dir.file("slow.avi");
  Gate gate;
  AviRecorder::Options options;
  options.queue_frames = 2;
  options.stall_limit = 60s;
  options.before_write = [&](std::uint64_t index) {
    if (index == 0) gate.wait();
    std::this_thread::sleep_for(2ms);  // a disk slower than the producer
  };
  AviRecorder recorder(options);
  ASSERT_EQ(recorder.start(file, 96, 64, 24), AviResult::Ok);

  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  std::thread capture([&] {
    test::TestPicture pic(96, 64, 24);
    for (int i = 0; i < kFrames; ++i) {
      pic.paint(static_cast<std::uint32_t>(i));
      if (recorder.append(pic.picture())) ++taken;
    }
    done = true;
  });

  // Both slots filled while the writer is held: the third append must wait, not drop.
  ASSERT_TRUE(eventually([&] { return recorder.frames_appended() == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(recorder.frames_appended(), 2u);
  gate.open();
  capture.join();

  EXPECT_EQ(taken.load(), kFrames);
  EXPECT_EQ(recorder.stop(), AviResult::Ok);
  EXPECT_EQ(recorder.frames_written(), static_cast<std::uint64_t>(kFrames));
  const auto packets = test::read_packets(file);
  ASSERT_EQ(packets.size(), static_cast<std::size_t>(kFrames));
  test::TestPicture expected(96, 64, 24);
  for (int i = 0; i < kFrames; ++i) {
    expected.paint(static_cast<std::uint32_t>(i));
    EXPECT_EQ(packets[i], expected.pixels()) << "frame " << i;
  }
}

// Stop while the capture thread is waiting on a full queue: the append gives up at once, what
// was queued is written, and stop returns.
TEST(AviSlowDisk, StopReleasesAWaitingAppendAndKeepsWhatWasQueued) {
  test::ScratchDir dir;
  const auto file = dir.file("stop.avi");
  Gate gate;
  AviRecorder::Options options;
  options.queue_frames = 2;
  options.stall_limit = 60s;
  options.before_write = [&](std::uint64_t index) {
    if (index == 0) gate.wait();
  };
  AviRecorder recorder(options);
  ASSERT_EQ(recorder.start(file, 96, 64, 24), AviResult::Ok);

  std::atomic<int> refused_at{-1};
  std::thread capture([&] {
    test::TestPicture pic(96, 64, 24);
    for (int i = 0; i < 3; ++i) {
      pic.paint(static_cast<std::uint32_t>(i));
      if (!recorder.append(pic.picture())) {
        refused_at = i;
        return;
      }
    }
  });
  ASSERT_TRUE(eventually([&] { return recorder.frames_appended() == 2; }));
  std::thread stopper([&] { EXPECT_EQ(recorder.stop(), AviResult::Ok); });
  ASSERT_TRUE(eventually([&] { return !recorder.recording(); }));
  capture.join();  // returns without the writer having moved
  EXPECT_EQ(refused_at.load(), 2);
  gate.open();
  stopper.join();
  EXPECT_EQ(test::read_stream_facts(file).packets, 2);
}

// A disk that takes nothing for longer than the stall limit ends the recording instead of
// holding the preview forever; the frames already queued still reach the file, and stop says
// frames were lost.
TEST(AviSlowDisk, StuckDiskEndsTheRecordingAfterTheStallLimit) {
  test::ScratchDir dir;
  const auto file = dir.file("stuck.avi");
  Gate gate;
  AviRecorder::Options options;
  options.queue_frames = 1;
  options.stall_limit = 100ms;
  options.before_write = [&](std::uint64_t index) {
    if (index == 0) gate.wait();
  };
  AviRecorder recorder(options);
  ASSERT_EQ(recorder.start(file, 96, 64, 24), AviResult::Ok);
  test::TestPicture pic(96, 64, 24);
  pic.paint(0);
  ASSERT_TRUE(recorder.append(pic.picture()));
  pic.paint(1);
  EXPECT_FALSE(recorder.append(pic.picture()));
  EXPECT_FALSE(recorder.recording());
  gate.open();
  EXPECT_EQ(recorder.stop(), AviResult::FileError) << "frames were lost";
  EXPECT_EQ(recorder.stop(), AviResult::Ok) << "reported once";
  EXPECT_EQ(test::read_stream_facts(file).packets, 1);
}

}  // namespace
}  // namespace kelm
