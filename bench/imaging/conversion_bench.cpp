// How fast the converter turns a raw frame into a picture, at the two common sizes, next to the
// cost of just copying a picture of that size and, with OpenCV, its three Bayer demosaics
// (bilinear, edge-aware, VNG) on the same frames. A table of ratios is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame_converter.h"
#include "time_per_run.h"

#ifdef KELM_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{800, 600}, {2048, 1536}};

// A smooth scene with edges and sensor noise, sampled through an RGGB mosaic.
const std::vector<std::uint8_t>& frame(int w, int h) {
  static std::map<std::pair<int, int>, std::vector<std::uint8_t>> cache;
  auto& f = cache[{w, h}];
  if (f.empty()) {
    std::mt19937 rng(7);
    f.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int channel = (y % 2) + (x % 2);  // 0 red, 1 green, 2 blue
        int v = ((x / 64 + y / 64) % 2 ? 180 : 60) + (x * 40 / w) * (channel + 1) / 2;
        v += static_cast<int>(rng() % 9) - 4;
        f[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
  }
  return f;
}

enum Mode { kQuick, kClearView, kGrey, kGamma };
const char* const kModeNames[] = {"quick", "clear-view", "grey", "quick+gamma"};

void BM_Convert(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  const auto mode = static_cast<Mode>(state.range(1));
  const auto threads = static_cast<unsigned>(state.range(2));
  kelm::ConversionOptions o;
  o.bClearView = mode == kClearView;
  o.bBW = mode == kGrey;
  o.gammaEnabled = mode == kGamma;
  const kelm::GammaTable gamma = kelm::build_gamma_table(0.6f);
  kelm::FrameConverter conv(threads);
  if (conv.setup(s.w, s.h, kelm::picture_bit_count(o)) != 0) {
    state.SkipWithError("setup failed");
    return;
  }
  const auto& raw = frame(s.w, s.h);
  for (auto _ : state) {
    benchmark::DoNotOptimize(conv.convert(raw.data(), raw.size(), o, gamma));
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(kModeNames[mode]) + " " + std::to_string(threads) + "t");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.w * s.h);
}

void BM_Memcpy(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  const std::size_t n = kelm::dib_stride(s.w, 24) * s.h;
  std::vector<std::uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
}

#ifdef KELM_BENCH_OPENCV
// OpenCV names a mosaic by its second row: an RGGB sensor is "BayerBG" there.
constexpr int kCvCodes[] = {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerBG2BGR_EA, cv::COLOR_BayerBG2BGR_VNG};
const char* const kCvNames[] = {"bilinear", "edge-aware", "VNG"};

void BM_OpenCv(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  const auto& raw = frame(s.w, s.h);
  const cv::Mat in(s.h, s.w, CV_8UC1, const_cast<std::uint8_t*>(raw.data()));
  cv::Mat out(s.h, s.w, CV_8UC3);
  for (auto _ : state) {
    cv::cvtColor(in, out, kCvCodes[state.range(1)]);
    benchmark::ClobberMemory();
  }
  state.SetLabel(kCvNames[state.range(1)]);
}
#endif

void register_all() {
  for (int size = 0; size < 2; ++size) {
    for (int mode = 0; mode < 4; ++mode)
      for (int threads : {1, 2})
        benchmark::RegisterBenchmark("convert", BM_Convert)->Args({size, mode, threads})->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("memcpy", BM_Memcpy)->Args({size})->UseRealTime()->Unit(benchmark::kMicrosecond);
#ifdef KELM_BENCH_OPENCV
    for (int code = 0; code < 3; ++code)
      benchmark::RegisterBenchmark("opencv", BM_OpenCv)->Args({size, code})->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif
  }
}


double find(const std::map<std::string, double>& m, const std::string& name) {
  const auto it = m.find(name);
  return it == m.end() ? 0.0 : it->second;
}

void print_summary(const std::map<std::string, double>& ns) {
  std::printf("\nSummary: time of each conversion as a multiple of the reference in the same run\n");
  std::printf("%-10s %-12s %3s %10s %9s", "size", "mode", "thr", "ms", "/memcpy");
#ifdef KELM_BENCH_OPENCV
  std::printf(" %10s %11s %9s", "/cv-bilin", "/cv-edgeaw", "/cv-VNG");
#endif
  std::printf("\n");
  for (int size = 0; size < 2; ++size) {
    const std::string sz = std::to_string(kSizes[size].w) + "x" + std::to_string(kSizes[size].h);
    const double copy = find(ns, "memcpy/" + std::to_string(size) + "/real_time");
#ifdef KELM_BENCH_OPENCV
    double cv[3];
    for (int c = 0; c < 3; ++c)
      cv[c] = find(ns, "opencv/" + std::to_string(size) + "/" + std::to_string(c) + "/real_time");
#endif
    for (int mode = 0; mode < 4; ++mode)
      for (int threads : {1, 2}) {
        const double t = find(ns, "convert/" + std::to_string(size) + "/" + std::to_string(mode) + "/" +
                                      std::to_string(threads) + "/real_time");
        if (t == 0.0) continue;
        std::printf("%-10s %-12s %3d %10.3f %9.2f", sz.c_str(), kModeNames[mode], threads, t / 1e6,
                    copy > 0 ? t / copy : 0.0);
#ifdef KELM_BENCH_OPENCV
        std::printf(" %10.2f %11.2f %9.2f", cv[0] > 0 ? t / cv[0] : 0.0, cv[1] > 0 ? t / cv[1] : 0.0,
                    cv[2] > 0 ? t / cv[2] : 0.0);
#endif
        std::printf("\n");
      }
    std::printf("%-10s %-12s %3s %10.3f\n", sz.c_str(), "memcpy", "", copy / 1e6);
#ifdef KELM_BENCH_OPENCV
    for (int c = 0; c < 3; ++c)
      std::printf("%-10s %-12s %3s %10.3f\n", sz.c_str(), (std::string("cv ") + kCvNames[c]).c_str(), "", cv[c] / 1e6);
#endif
  }
  std::printf("(ratios below 1: the converter is faster than the reference)\n");
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kelm::bench::TimePerRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_summary(reporter.ns);
  return 0;
}
