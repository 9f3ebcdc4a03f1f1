// The streaming threads over a real link to the simulator: frames reach the stages in fetch
// order, each with the request and generation it was fetched with, and each shown picture was
// processed first.
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_session.h"
#include "frame_pipeline.h"
#include "sim_cam.h"
#include "stream_settings.h"

namespace kelm {
namespace {

using namespace std::chrono_literals;

// Runs FramePipeline over a DeviceSession opened to the simulator, with a Recorder as the frame
// stages. Recorder logs the generation, width and byte count of each processed frame, and notes
// whether process() ran while display() was still showing the previous picture. The first test
// changes the requested width 30 times through StreamSettings::set_request. It then checks that
// every recorded frame has the width of its own generation, that generations never go backwards,
// and that the shown count is within one of the processed count. The second test asks for a frame
// past the raw buffer size and checks that the device received nothing.
int width_of_generation(std::uint64_t g) { return 64 + 8 * int(g); }

struct Recorder : FrameStages {
  struct Seen {
    std::uint64_t generation;
    int width;
    std::size_t bytes;
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  int shown = 0;
  bool showing = false;
  // Only process() sets this, and only when it runs while display() has showing set.
  bool overlap = false;  // a picture was processed while the previous one was being shown

  bool process(RawFrame& f) override {
    std::lock_guard guard(mutex);
    if (showing) overlap = true;
    seen.push_back({f.stamp.request_generation, f.request.info.Width, f.bytes});
    return true;
  }
  // showing is raised under the lock, held through a 1 ms sleep outside it, then cleared under the
  // lock again. A process() call in that window would see it and set overlap.
  void display() override {
    {
      std::lock_guard guard(mutex);
      showing = true;
    }
    std::this_thread::sleep_for(1ms);
    std::lock_guard guard(mutex);
    showing = false;
    ++shown;
  }
};

TEST(FramePipeline, EachFrameCarriesTheRequestAndGenerationItWasFetchedWith) {
  test::SimCam sim({"--bandwidth", "unlimited"});
  sim.export_device_dir();
  DeviceSession link;
  int index = -1;
  ASSERT_EQ(link.open(&index), KELM_OK);
  FrameRequest request;
  request.info.Width = width_of_generation(0);
  request.info.Height = 48;
  request.info.Exposure = 70;
  StreamSettings settings(request, ConversionOptions{}, GammaTable{});
  std::atomic<std::uint64_t> device_generation{0};
  Recorder stages;
  FramePipeline pipeline(&link, settings, device_generation, stages);
  ASSERT_TRUE(pipeline.allocate());
  ASSERT_EQ(pipeline.start(), KELM_OK);
  // Polls every 2 ms for up to 20 s until the latest recorded frame carries generation g. Only the
  // back of the list is checked, so earlier generations may be skipped.
  auto seen_generation = [&](std::uint64_t g) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard guard(stages.mutex);
        if (!stages.seen.empty() && stages.seen.back().generation == g) return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  };
  ASSERT_TRUE(seen_generation(0));  // the simulator's first frame may take a while
  // Each set_request gives widths 72, 80, and so on up to 304 for generation 30. With only 3 ms
  // between changes, some generations may never be fetched, so the checks below need order rather
  // than completeness.
  for (std::uint64_t g = 1; g <= 30; ++g) {
    request.info.Width = width_of_generation(g);
    settings.set_request(request);
    std::this_thread::sleep_for(3ms);
  }
  ASSERT_TRUE(seen_generation(30));
  pipeline.stop();
  std::lock_guard guard(stages.mutex);
  ASSERT_GT(stages.seen.size(), 5u);
  std::uint64_t last = 0;
  for (const auto& s : stages.seen) {
    // For example, a frame of generation 5 must be 64 + 8 * 5 = 104 wide and carry 104 * 48 = 4992
    // bytes.
    EXPECT_EQ(s.width, width_of_generation(s.generation)) << "generation " << s.generation;
    EXPECT_EQ(s.bytes, std::size_t(s.width) * 48);
    EXPECT_GE(s.generation, last) << "frames out of fetch order";
    last = s.generation;
  }
  EXPECT_EQ(last, 30u);
  EXPECT_FALSE(stages.overlap) << "the converter's picture was reused while being shown";
  // Shown may trail processed by one, since the last processed picture may not have been displayed
  // before stop().
  EXPECT_GE(stages.shown, int(stages.seen.size()) - 1);
  EXPECT_LE(stages.shown, int(stages.seen.size()));
  EXPECT_TRUE(link.is_open()) << "stopping cancels, it does not close the link";
}

TEST(FramePipeline, RefusesARequestLargerThanItsRawBuffers) {
  test::SimCam sim({"--bandwidth", "unlimited"});
  sim.export_device_dir();
  DeviceSession link;
  int index = -1;
  ASSERT_EQ(link.open(&index), KELM_OK);
  ASSERT_EQ(sim.control("record 0 on"), "ok");
  FrameRequest request;
  request.info.Width = 4096;
  // 4096 * 1537 = 6,295,552 bytes, which is 4096 past 6 MiB (6,291,456).
  request.info.Height = 1537;  // 6,295,552 bytes: just past 6 MiB
  StreamSettings settings(request, ConversionOptions{}, GammaTable{});
  std::atomic<std::uint64_t> device_generation{0};
  Recorder stages;
  FramePipeline pipeline(&link, settings, device_generation, stages);
  ASSERT_TRUE(pipeline.allocate());
  ASSERT_EQ(pipeline.start(), KELM_OK);
  std::this_thread::sleep_for(300ms);
  pipeline.stop();
  EXPECT_TRUE(stages.seen.empty());
  // "record 0 on" makes the simulator log what device 0 receives. "(none)" means the oversize
  // frame command was never sent.
  EXPECT_EQ(sim.control("recorded 0"), "(none)") << "nothing was sent to the device";
}

}  // namespace
}  // namespace kelm
