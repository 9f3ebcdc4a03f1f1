// Preview frame rate of a headless view against kelm-simcam:
//   - at USB 2.0 bandwidth, for each resolution, as a fraction of what the link allows
//     (bandwidth / frame size; goal: at least 0.95), and beside back-to-back frame commands on
//     one thread with nothing else to do (what the device and link deliver at best);
//   - at unlimited bandwidth at 2048 x 1536, beside the rate of the conversion alone measured in
//     the same run (goal: at least 150 frames per second);
//   - beside each rate, the lag of a change: the callback switches the gains with KelmSetCapInfo
//     every time its last switch has shown, and counts the frames until it shows (goal: at most
//     2, i.e. the fetch runs at most one frame ahead of the callback).
// Each preview benchmark counts the frame callbacks over a fixed span after a warm-up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "change_lag.h"
#include "device_session.h"
#include "frame_converter.h"
#include "kelmapi.h"
#include "medians.h"
#include "sim_cam.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kUsb2BytesPerSecond = 40'000'000;  // kelm-simcam's "usb2"
struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {2048, 1536}};

struct Preview {
  double fps = 0;
  int worst_lag = -1;  // frames from the callback that made a change to the first showing it
  double mean_lag = 0;
  std::size_t lag_samples = 0;
};

struct Result {
  Preview preview;
  double reference = 0;  // link allows, or the conversion alone
  double fetch_alone = 0;
};
std::map<std::string, Result> g_results;

struct Watch {
  std::atomic<int> frames{0};
  kelm::test::ChangeLagProbe* probe = nullptr;
};

void on_frame(std::uint8_t* picture, std::int32_t* point, void* user) {
  auto* w = static_cast<Watch*>(user);
  w->frames.fetch_add(1, std::memory_order_relaxed);
  kelm::test::ChangeLagProbe::callback(picture, point, w->probe);
}

std::size_t picture_bytes(Size s) { return std::size_t((s.w * 3 + 3) / 4 * 4) * std::size_t(s.h); }

// Frames per second of a headless view at w x h on a simulator with the given bandwidth, and the
// lag of the changes its callback made meanwhile.
Preview preview_rate(const std::string& bandwidth, Size s, std::chrono::milliseconds span) {
  kelm::test::SimCam sim({"--bandwidth", bandwidth, "--deterministic"});
  sim.export_device_dir();
  std::vector<std::uint8_t> raw(std::size_t(s.w) * std::size_t(s.h));
  CapInfo info{raw.data(), s.h, s.w, 0, 0, 50, {40, 40, 40}, 0};
  KelmHandle h = nullptr;
  if (KelmInitialize("Pelmar", nullptr, &info, &h) != KELM_OK) {
    KelmUninitialize(&h);
    return {};
  }
  kelm::test::ChangeLagProbe probe(h, info, picture_bytes(s), 1 << 20);
  Watch watch;
  watch.probe = &probe;
  KelmStartView(h, "bench", 0, 0, 0, -1, -1, nullptr, 0);
  KelmSetFrameCallback(h, &on_frame, &watch);
  std::this_thread::sleep_for(700ms);  // warm-up: caches, first frames
  const int before = watch.frames.load();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(span);
  const int after = watch.frames.load();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  KelmUninitialize(&h);
  Preview p;
  p.fps = (after - before) / seconds;
  const std::vector<int> lags = probe.lags();
  p.worst_lag = probe.failed() ? -1 : probe.worst();
  p.lag_samples = lags.size();
  if (!lags.empty()) p.mean_lag = std::accumulate(lags.begin(), lags.end(), 0.0) / double(lags.size());
  return p;
}

// Frame commands back to back on this thread into one buffer: no conversion, no view.
double fetch_rate(const std::string& bandwidth, Size s, std::chrono::milliseconds span) {
  kelm::test::SimCam sim({"--bandwidth", bandwidth, "--deterministic"});
  sim.export_device_dir();
  kelm::DeviceSession link;
  int index = 0;
  if (link.open(&index) != KELM_OK) return 0;
  std::vector<std::uint8_t> raw(std::size_t(s.w) * std::size_t(s.h));
  kelm::FrameRequest request;
  request.info = CapInfo{raw.data(), s.h, s.w, 0, 0, 70, {40, 40, 40}, 0};
  for (int i = 0; i < 3; ++i) link.frame_command(request, raw.size());  // warm-up
  int n = 0;
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < span)
    if (link.frame_command(request, raw.size()) == KELM_OK) ++n;
  return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_PreviewUsb2(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  Preview p;
  double fetch = 0;
  for (auto _ : state) {
    fetch = fetch_rate("usb2", s, 2s);
    p = preview_rate("usb2", s, 3s);
  }
  const double link = kUsb2BytesPerSecond / (double(s.w) * s.h);
  state.counters["fps"] = p.fps;
  state.counters["link_fps"] = link;
  state.counters["of_link"] = p.fps / link;
  state.counters["fetch_alone_fps"] = fetch;
  state.counters["worst_lag"] = p.worst_lag;
  char name[32];
  std::snprintf(name, sizeof name, "usb2 %4dx%d", s.w, s.h);
  g_results[name] = {p, link, fetch};
}
BENCHMARK(BM_PreviewUsb2)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

// The conversion alone: the same frame size and options, one converter, as the view uses it.
double conversion_rate(Size s, std::chrono::milliseconds span) {
  kelm::FrameConverter c;
  c.setup(s.w, s.h, 24);
  std::vector<std::uint8_t> raw(std::size_t(s.w) * std::size_t(s.h));
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i * 7 + i / 2048);
  kelm::GammaTable gamma{};
  const kelm::ConversionOptions options{};
  int n = 0;
  const auto t0 = Clock::now();
  while (Clock::now() - t0 < span) {
    benchmark::DoNotOptimize(c.convert(raw.data(), raw.size(), options, gamma));
    ++n;
  }
  return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_PreviewUnlimitedFullSensor(benchmark::State& state) {
  const Size s{2048, 1536};
  Preview p;
  double alone = 0;
  for (auto _ : state) {
    alone = conversion_rate(s, 2s);
    p = preview_rate("unlimited", s, 4s);
  }
  state.counters["fps"] = p.fps;
  state.counters["conversion_fps"] = alone;
  state.counters["worst_lag"] = p.worst_lag;
  g_results["unlimited 2048x1536"] = {p, alone};
}
BENCHMARK(BM_PreviewUnlimitedFullSensor)->Iterations(1)->Unit(benchmark::kSecond);


void print_summary() {
  std::printf("\nSummary: headless preview frame rate, end to end against kelm-simcam\n");
  std::printf("%-20s %7s %9s %6s %8s %6s %6s  %-14s %s\n", "case", "fps", "reference", "ratio",
              "fetch", "ratio", "view/", "lag frames", "reference is");
  std::printf("%-20s %7s %9s %6s %8s %6s %6s  %-14s\n", "", "", "", "", "alone", "", "fetch",
              "worst mean n");
  for (const auto& [name, r] : g_results) {
    const bool usb2 = name.rfind("usb2", 0) == 0;
    const Preview& p = r.preview;
    std::printf("%-20s %7.1f %9.1f %6.3f", name.c_str(), p.fps, r.reference,
                r.reference > 0 ? p.fps / r.reference : 0.0);
    if (usb2)
      std::printf(" %8.1f %6.3f %6.3f", r.fetch_alone, r.fetch_alone / r.reference,
                  r.fetch_alone > 0 ? p.fps / r.fetch_alone : 0.0);
    else
      std::printf(" %8s %6s %6s", "", "", "");
    std::printf("  %5d %4.2f %3zu  %s\n", p.worst_lag, p.mean_lag, p.lag_samples,
                usb2 ? "link allows (goal: ratio >= 0.95, lag <= 2)"
                     : "conversion alone (goal: fps >= 150, lag <= 2)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string load_before = kelm::bench::load_average();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  std::printf("lag: a gain change made in the callback of frame k first shows in frame k+lag\n");
  std::printf("load average (1, 5, 15 min) before %s, after %s\n", load_before.c_str(),
              kelm::bench::load_average().c_str());
  return 0;
}
