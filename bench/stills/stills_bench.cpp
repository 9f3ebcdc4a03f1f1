// What one still costs against its parts, at 800 x 600 on kelm-simcam with unlimited bandwidth:
//   rgb        KelmGetRgbFrame (fetch, convert, copy out through the camera's kept converter);
//   raw        KelmGetRawFrame of the same size on the same handle (the fetch alone);
//   convert    FrameConverter::convert alone with the same options, on a kept converter, as a still
//              meets it: the converter idle for a moment before each frame, so its workers have
//              gone to sleep (back to back, where they stay awake, is printed beside it);
//   in turn    KelmGetRawFrame, then convert into the picture buffer, written out here: the least a
//              still can take done one step after the other (the conversion meets the fetched
//              frame and the picture buffer as a still does, not warm from the previous frame);
//   set-up     a converter made, set up, used and destroyed per frame (what a still paid for its
//              converter when it made one per call), shown beside `convert`.
// Goal: rgb <= 1.10 x (raw + convert). Each benchmark is repeated, the repetitions of all of them
// run interleaved in random order, and the medians are compared, so that a load that comes and
// goes weighs on every figure alike (short repetitions, many of them: the fetch is the noisiest).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame_converter.h"
#include "kelmapi.h"
#include "sim_cam.h"
#include "interleaved_runs.h"
#include "medians.h"

namespace {

using kelm::bench::find;
using kelm::bench::load_average;
using kelm::bench::MedianReporter;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;

enum Mode { kQuick, kClearView, kModes };
const char* const kModeNames[] = {"quick", "clear-view"};

// The camera every benchmark uses: one simulator, one handle, made once in main.
struct Rig {
  kelm::test::SimCam sim{{"--bandwidth", "unlimited", "--deterministic"}};
  std::vector<std::uint8_t> raw = std::vector<std::uint8_t>(kPixels);
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kelm::dib_stride(kWidth, 24) * kHeight);
  std::vector<std::uint8_t> frame;  // one fetched raw frame, the conversions' input
  CapInfo info{raw.data(), kHeight, kWidth, 0, 0, 50, {40, 40, 40}, 0};
  KelmHandle handle = nullptr;
};
Rig* g_rig = nullptr;

kelm::ConversionOptions options_for(Mode mode) {
  kelm::ConversionOptions o{};
  o.bClearView = mode == kClearView;
  return o;
}

void BM_RgbFrame(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  KelmSetParam(g_rig->handle, 2, mode == kClearView);
  for (auto _ : state)
    if (KelmGetRgbFrame(g_rig->handle, &g_rig->info, g_rig->rgb.data()) != KELM_OK) {
      state.SkipWithError("KelmGetRgbFrame failed");
      break;
    }
  state.SetLabel(kModeNames[mode]);
}

void BM_RawFrame(benchmark::State& state) {
  for (auto _ : state)
    if (KelmGetRawFrame(g_rig->handle, &g_rig->info) != KELM_OK) {
      state.SkipWithError("KelmGetRawFrame failed");
      break;
    }
}

void BM_Convert(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  const bool back_to_back = state.range(1) != 0;
  const kelm::ConversionOptions o = options_for(mode);
  const kelm::GammaTable gamma{};
  kelm::FrameConverter c;
  if (c.setup(kWidth, kHeight, 24) != 0) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    if (!back_to_back) {
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(c.convert(g_rig->frame.data(), kPixels, o, gamma));
    benchmark::ClobberMemory();
  }
  state.SetLabel(kModeNames[mode]);
}

void BM_ConvertWithSetUp(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  const kelm::ConversionOptions o = options_for(mode);
  const kelm::GammaTable gamma{};
  for (auto _ : state) {
    kelm::FrameConverter c;
    if (c.setup(kWidth, kHeight, 24) != 0) {
      state.SkipWithError("setup failed");
      break;
    }
    benchmark::DoNotOptimize(c.convert(g_rig->frame.data(), kPixels, o, gamma));
    benchmark::ClobberMemory();
  }
  state.SetLabel(kModeNames[mode]);
}

void BM_InTurn(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  const kelm::ConversionOptions o = options_for(mode);
  const kelm::GammaTable gamma{};
  kelm::FrameConverter c;
  if (c.setup(kWidth, kHeight, 24) != 0) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    if (KelmGetRawFrame(g_rig->handle, &g_rig->info) != KELM_OK) {
      state.SkipWithError("KelmGetRawFrame failed");
      break;
    }
    benchmark::DoNotOptimize(c.convert_into(g_rig->rgb.data(), g_rig->raw.data(), kPixels, o, gamma));
    benchmark::ClobberMemory();
  }
  state.SetLabel(kModeNames[mode]);
}

void register_all() {
  const auto common = [](benchmark::internal::Benchmark* b) {
    b->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.02);
  };
  common(benchmark::RegisterBenchmark("raw", BM_RawFrame));
  for (int mode = 0; mode < kModes; ++mode) {
    common(benchmark::RegisterBenchmark("rgb", BM_RgbFrame)->Arg(mode));
    for (int back_to_back : {0, 1})
      common(benchmark::RegisterBenchmark("convert", BM_Convert)->Args({mode, back_to_back}));
    common(benchmark::RegisterBenchmark("inturn", BM_InTurn)->Arg(mode));
    common(benchmark::RegisterBenchmark("setup", BM_ConvertWithSetUp)->Arg(mode));
  }
}




void print_summary(const std::map<std::string, double>& ns) {
  std::printf("\nSummary at %dx%d, unlimited bandwidth (medians, ms)\n", kWidth, kHeight);
  std::printf("%-11s %8s %8s %8s %8s %8s %8s %14s %9s %13s\n", "options", "rgb", "raw", "convert",
              "b-to-b", "in turn", "set-up", "rgb/(raw+conv)", "goal", "rgb/in turn");
  const double raw = find(ns, "raw");
  for (int mode = 0; mode < kModes; ++mode) {
    const std::string m = std::to_string(mode);
    const double rgb = find(ns, "rgb/" + m);
    const double conv = find(ns, "convert/" + m + "/0");
    const double back_to_back = find(ns, "convert/" + m + "/1");
    const double in_turn = find(ns, "inturn/" + m);
    const double setup = find(ns, "setup/" + m);
    const double ratio = raw + conv > 0 ? rgb / (raw + conv) : 0.0;
    std::printf("%-11s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %14.3f %9s %13.3f%s\n", kModeNames[mode],
                rgb / 1e6, raw / 1e6, conv / 1e6, back_to_back / 1e6, in_turn / 1e6, setup / 1e6, ratio, "<= 1.10",
                in_turn > 0 ? rgb / in_turn : 0.0, ratio > 0 && ratio <= 1.10 ? "" : "  NOT MET");
  }
  std::printf("(b-to-b, in turn and set-up are not goals: conversions back to back with the workers\n"
              " kept awake, the fetch and conversion one after the other by hand, and a converter\n"
              " made and set up for each frame, then converting)\n");
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  if (!kelm::bench::initialize_interleaved(argc, argv, 31)) return 1;

  auto rig = std::make_unique<Rig>();
  rig->sim.export_device_dir();
  if (KelmInitialize("Pelmar", nullptr, &rig->info, &rig->handle) != KELM_OK ||
      KelmGetRawFrame(rig->handle, &rig->info) != KELM_OK) {
    std::fprintf(stderr, "no simulated camera\n");
    KelmUninitialize(&rig->handle);
    return 1;
  }
  rig->frame = rig->raw;
  g_rig = rig.get();

  const std::string load_before = load_average();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::string load_after = load_average();
  benchmark::Shutdown();
  KelmUninitialize(&rig->handle);
  print_summary(reporter.medians);
  std::printf("%lld repetitions each; load average (1, 5, 15 min) before %s, after %s\n",
              reporter.repetitions, load_before.c_str(), load_after.c_str());
  return 0;
}
