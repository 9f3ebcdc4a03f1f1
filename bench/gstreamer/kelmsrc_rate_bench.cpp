// Frames per second of `kelmsrc ! fakesink` at 2048 x 1536 on an unlimited-bandwidth simulator,
// beside the headless view alone in the same run (goal: ratio >= 0.9), and the latency the
// element adds: from a frame's arrival in the callback to fakesink, against the frame interval
// (goal: at most one frame).
#include <benchmark/benchmark.h>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "kelm_src.h"
#include "kelmapi.h"
#include "sim_cam.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Both sides use the same 2048 x 1536 frame size.
constexpr int kW = 2048, kH = 1536;
// Frames in the warm-up are left out of every rate; only the kSpan window that follows is counted.
constexpr auto kWarmUp = 700ms;
constexpr auto kSpan = 2s;

// Filled by the benchmark and the rate functions, and read by main after RunSpecifiedBenchmarks
// returns.
double g_view_fps = 0, g_src_fps = 0, g_latency_ms = 0, g_latency_max_ms = 0, g_interval_ms = 0;
// Latency is summed over every round and frame, then divided by g_latency_frames for the mean.
double g_latency_sum_ms = 0;
int g_latency_frames = 0;
std::uint64_t g_dropped = 0;     // frames the camera delivered that kelmsrc did not push
std::vector<double> g_ratios;    // per round

// Frame callback for the headless view; it only increments the counter that user points at.
void count_frame(std::uint8_t*, std::int32_t*, void* user) {
  static_cast<std::atomic<int>*>(user)->fetch_add(1, std::memory_order_relaxed);
}

// Returns frames per second of the headless view over kSpan, or 0 if initialization fails.
double view_rate() {
  std::vector<std::uint8_t> raw(std::size_t(kW) * kH);
  CapInfo info{raw.data(), kH, kW, 0, 0, 50, {44, 44, 44}, 0};
  KelmHandle h = nullptr;
  if (KelmInitialize("bench", nullptr, &info, &h) != KELM_OK) {
    KelmUninitialize(&h);
    return 0;
  }
  std::atomic<int> frames{0};
  KelmStartView(h, "bench", 0, 0, 0, -1, -1, nullptr, 0);
  // The callback is installed after the view starts. Frames counted during the warm-up are removed
  // by subtracting before.
  KelmSetFrameCallback(h, &count_frame, &frames);
  std::this_thread::sleep_for(kWarmUp);
  const int before = frames.load();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(kSpan);
  const int after = frames.load();
  // The elapsed time is measured rather than assumed to be kSpan, since sleep_for can run longer.
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  KelmUninitialize(&h);
  return (after - before) / seconds;
}

// Written by the pad probe on the streaming thread and read by the benchmark thread, hence the
// atomics.
struct SinkStats {
  GstElement* sink = nullptr;
  std::atomic<bool> counting{false};
  std::atomic<int> frames{0};
  std::atomic<GstClockTime> latency_sum{0}, latency_max{0};
  std::atomic<std::uint64_t> first_offset{GST_BUFFER_OFFSET_NONE}, last_offset{0};
};

// Only while counting is set: adds the buffer's latency (running time now minus PTS) to the sum
// and the maximum, counts the frame, and keeps the first and last buffer offsets.
GstPadProbeReturn at_sink(GstPad*, GstPadProbeInfo* info, gpointer user) {
  auto* s = static_cast<SinkStats*>(user);
  if (!s->counting.load()) return GST_PAD_PROBE_OK;
  GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
  GstClock* clock = gst_element_get_clock(s->sink);
  if (clock && GST_BUFFER_PTS_IS_VALID(b)) {
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(s->sink);
    // GstClockTime is unsigned, so a PTS ahead of now is clamped to 0 instead of wrapping around.
    const GstClockTime lat = now > GST_BUFFER_PTS(b) ? now - GST_BUFFER_PTS(b) : 0;
    s->latency_sum += lat;
    if (lat > s->latency_max) s->latency_max = lat;
  }
  // gst_element_get_clock returns a reference, which is released here.
  if (clock) gst_object_unref(clock);
  s->frames++;
  if (s->first_offset.load() == GST_BUFFER_OFFSET_NONE) s->first_offset = GST_BUFFER_OFFSET(b);
  s->last_offset = GST_BUFFER_OFFSET(b);
  return GST_PAD_PROBE_OK;
}

// Runs kelmsrc into fakesink with sync=false, so the sink never waits on the clock, and returns
// frames per second counted over kSpan.
double source_rate() {
  GstElement* pipeline = gst_parse_launch(
      "kelmsrc ! video/x-raw,format=BGR,width=2048,height=1536 ! fakesink name=sink sync=false", nullptr);
  SinkStats stats;
  stats.sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(stats.sink, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, at_sink, &stats, nullptr);
  gst_object_unref(pad);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::this_thread::sleep_for(kWarmUp);
  stats.counting = true;
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(kSpan);
  stats.counting = false;
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(stats.sink);
  gst_object_unref(pipeline);
  const int n = stats.frames.load();
  const std::uint64_t first = stats.first_offset.load(), last = stats.last_offset.load();
  // Drops are the offsets spanned minus the buffers seen. For example, offsets 100..159 with 58
  // buffers count 2 dropped.
  if (n > 0 && last >= first) g_dropped += (last - first + 1) - std::uint64_t(n);
  g_latency_sum_ms += double(stats.latency_sum.load()) / 1e6;
  g_latency_frames += n;
  g_latency_max_ms = std::max(g_latency_max_ms, double(stats.latency_max.load()) / 1e6);
  return n / seconds;
}

void BM_KelmsrcAgainstView(benchmark::State& state) {
  kelm::test::SimCam sim({"--bandwidth", "unlimited", "--deterministic"});
  sim.export_device_dir();
  // Alternated, in both orders, so that a change in the machine's load falls on both alike.
  constexpr int kRounds = 5;
  for (auto _ : state) {
    g_view_fps = g_src_fps = 0;
    // Even rounds measure the view first and odd rounds kelmsrc first, so over 5 rounds each side
    // goes first 3 or 2 times.
    for (int i = 0; i < kRounds; ++i) {
      double view = 0, src = 0;
      if (i % 2 == 0) {
        view = view_rate();
        src = source_rate();
      } else {
        src = source_rate();
        view = view_rate();
      }
      // Adding a fifth of each round yields the mean over kRounds.
      g_view_fps += view / kRounds;
      g_src_fps += src / kRounds;
      // A round whose view rate is 0 records a ratio of 0.
      g_ratios.push_back(view > 0 ? src / view : 0);
    }
  }
  // For example, 50 fps gives a 20 ms frame interval.
  g_interval_ms = g_src_fps > 0 ? 1000.0 / g_src_fps : 0;
  g_latency_ms = g_latency_frames > 0 ? g_latency_sum_ms / g_latency_frames : 0;
  state.counters["view_fps"] = g_view_fps;
  state.counters["kelmsrc_fps"] = g_src_fps;
  state.counters["ratio"] = g_view_fps > 0 ? g_src_fps / g_view_fps : 0;
  state.counters["latency_ms"] = g_latency_ms;
}
// One iteration covers all five rounds, and main reads the results from the globals.
BENCHMARK(BM_KelmsrcAgainstView)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  // Registers the element so that gst_parse_launch in source_rate can find kelmsrc by name.
  kelm_src_register(nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nSummary: 2048x1536 BGR, unlimited bandwidth, same run\n");
  std::printf("headless view alone   %8.1f fps\n", g_view_fps);
  std::printf("kelmsrc ! fakesink    %8.1f fps   ratio of the means %.3f (goal >= 0.9)\n", g_src_fps,
              g_view_fps > 0 ? g_src_fps / g_view_fps : 0.0);
  // With five rounds, index size / 2 = 2 after sorting is the middle ratio.
  std::sort(g_ratios.begin(), g_ratios.end());
  std::printf("ratio per round       ");
  for (double r : g_ratios) std::printf(" %.3f", r);
  std::printf("   median %.3f\n", g_ratios.empty() ? 0.0 : g_ratios[g_ratios.size() / 2]);
  std::printf("frames dropped by kelmsrc while counted: %llu\n", static_cast<unsigned long long>(g_dropped));
  std::printf("latency added         %8.2f ms mean, %.2f ms max; frame interval %.2f ms; mean/interval %.2f "
              "(goal <= 1)\n",
              g_latency_ms, g_latency_max_ms, g_interval_ms, g_interval_ms > 0 ? g_latency_ms / g_interval_ms : 0.0);
  return 0;
}
