// How fast the converter turns a raw frame into a picture, at the two common sizes, next to the
// cost of just copying a picture of that size and, with OpenCV, its three Bayer demosaics
// (bilinear, edge-aware, VNG) on the same frames. Each benchmark is repeated, the repetitions of
// all of them run interleaved in random order, and the medians are compared, so that a load that
// comes and goes weighs on every figure alike. A table of ratios and the goals are printed at the
// end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame_converter.h"
#include "interleaved_runs.h"
#include "medians.h"

#ifdef KELM_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using kelm::bench::find;
using kelm::bench::load_average;
using kelm::bench::MedianReporter;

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

enum Mode { kQuick, kClearView, kGrey, kGamma, kClearGamma, kModes };
const char* const kModeNames[] = {"quick", "clear-view", "grey", "quick+gamma", "clear+gamma"};

void BM_Convert(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  const auto mode = static_cast<Mode>(state.range(1));
  const auto threads = static_cast<unsigned>(state.range(2));
  kelm::ConversionOptions o;
  o.bClearView = mode == kClearView || mode == kClearGamma;
  o.bBW = mode == kGrey;
  o.gammaEnabled = mode == kGamma || mode == kClearGamma;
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

// The edge-aware demosaic kept to one thread: cvtColor spreads it over OpenCV's own thread pool,
// so the goal's reference uses every CPU. Printed beside the goal to explain it, not as one.
void BM_OpenCvEdgeAwareOneThread(benchmark::State& state) {
  const Size s = kSizes[state.range(0)];
  const auto& raw = frame(s.w, s.h);
  const cv::Mat in(s.h, s.w, CV_8UC1, const_cast<std::uint8_t*>(raw.data()));
  cv::Mat out(s.h, s.w, CV_8UC3);
  const int pool_threads = cv::getNumThreads();
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::cvtColor(in, out, cv::COLOR_BayerBG2BGR_EA);
    benchmark::ClobberMemory();
  }
  cv::setNumThreads(pool_threads);
  state.SetLabel("edge-aware, one thread");
}
#endif


// What the machine gives two threads right now: the same fixed work on one thread, and on two
// threads at once (twice the work). Pure arithmetic shows the free cores, picture-sized copies the
// memory bus; a two-thread goal means something only where these come near 2.
enum Control { kArithmetic, kCopy };

void control_work(Control kind, std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to) {
  if (kind == kArithmetic) {
    std::uint64_t x = 1;
    for (int i = 0; i < 4'000'000; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    benchmark::DoNotOptimize(x);
  } else {
    for (int i = 0; i < 4; ++i) std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
}

void BM_Parallel(benchmark::State& state) {
  const auto kind = static_cast<Control>(state.range(0));
  const auto threads = static_cast<int>(state.range(1));
  const Size s = kSizes[1];
  std::vector<std::vector<std::uint8_t>> from(threads), to(threads);
  for (int i = 0; i < threads; ++i) {
    from[i].assign(static_cast<std::size_t>(s.w) * s.h * 3, std::uint8_t(i));
    to[i].assign(from[i].size(), 0);
  }
  for (auto _ : state) {
    if (threads == 1) {
      control_work(kind, from[0], to[0]);
      continue;
    }
    std::thread other([&] { control_work(kind, from[1], to[1]); });
    control_work(kind, from[0], to[0]);
    other.join();
  }
}

void register_all() {
  const auto common = [](benchmark::internal::Benchmark* b) {
    b->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.05);
  };
  for (int kind : {kArithmetic, kCopy})
    for (int threads : {1, 2})
      common(benchmark::RegisterBenchmark("parallel", BM_Parallel)->Args({kind, threads}));
  for (int size = 0; size < 2; ++size) {
    for (int mode = 0; mode < kModes; ++mode)
      for (int threads : {1, 2})
        common(benchmark::RegisterBenchmark("convert", BM_Convert)->Args({size, mode, threads}));
    common(benchmark::RegisterBenchmark("memcpy", BM_Memcpy)->Args({size}));
#ifdef KELM_BENCH_OPENCV
    for (int code = 0; code < 3; ++code)
      common(benchmark::RegisterBenchmark("opencv", BM_OpenCv)->Args({size, code}));
    common(benchmark::RegisterBenchmark("opencv_1t", BM_OpenCvEdgeAwareOneThread)->Args({size}));
#endif
  }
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
    const double copy = find(ns, "memcpy/" + std::to_string(size));
#ifdef KELM_BENCH_OPENCV
    double cv[3];
    for (int c = 0; c < 3; ++c)
      cv[c] = find(ns, "opencv/" + std::to_string(size) + "/" + std::to_string(c));
#endif
    for (int mode = 0; mode < kModes; ++mode)
      for (int threads : {1, 2}) {
        const double t = find(ns, "convert/" + std::to_string(size) + "/" + std::to_string(mode) + "/" +
                                      std::to_string(threads));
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
    std::printf("%-10s %-12s %3d %10.3f\n", sz.c_str(), "cv edge-aw", 1,
                find(ns, "opencv_1t/" + std::to_string(size)) / 1e6);
#endif
  }
  std::printf("(ratios below 1: the converter is faster than the reference)\n");
}

// The speed goals at 2048 x 1536, each a ratio of two medians of this run.
void print_goals(const std::map<std::string, double>& ns) {
  const auto t = [&](int mode, int threads) {
    return find(ns, "convert/1/" + std::to_string(mode) + "/" + std::to_string(threads));
  };
  const auto line = [](const char* what, double num, double den, const char* goal, bool met) {
    if (num <= 0 || den <= 0) {
      std::printf("%-44s %8s  (goal %s)\n", what, "n/a", goal);
      return;
    }
    std::printf("%-44s %8.2f  (goal %s)%s\n", what, num / den, goal, met ? "" : "  NOT MET");
  };
  std::printf("\nGoals at 2048x1536 (medians of interleaved repetitions)\n");
  for (int threads : {1, 2}) {
    const double g = t(kGamma, threads), q = t(kQuick, threads);
    line(threads == 1 ? "quick+gamma / quick, 1 thread" : "quick+gamma / quick, 2 threads", g, q,
         "<= 1.25", g <= 1.25 * q);
  }
  {
    const double g = t(kClearGamma, 1), c = t(kClearView, 1);
    line("clear+gamma / clear, 1 thread", g, c, "<= 1.10", g <= 1.10 * c);
  }
  const double c1 = t(kClearView, 1), c2 = t(kClearView, 2);
  const double ea = find(ns, "opencv/1/1");
  line("clear 1 thread / OpenCV edge-aware", c1, ea, "<= 1.5", c1 <= 1.5 * ea);
  line("clear 1 thread / clear 2 threads", c1, c2, ">= 1.7", c1 >= 1.7 * c2);
  const auto capacity = [&](int kind) {
    const double one = find(ns, "parallel/" + std::to_string(kind) + "/1");
    const double two = find(ns, "parallel/" + std::to_string(kind) + "/2");
    return one > 0 && two > 0 ? 2 * one / two : 0.0;
  };
  std::printf("(the machine meanwhile: two threads do %.2fx one thread's arithmetic and %.2fx its "
              "picture copies; 2.00 = both cores and the memory bus free)\n",
              capacity(kArithmetic), capacity(kCopy));
  const double ea1 = find(ns, "opencv_1t/1");
  if (c1 > 0 && ea > 0 && ea1 > 0)
    std::printf("(not goals: OpenCV edge-aware on one thread / on its pool %.2f; clear 1 thread / OpenCV on one thread %.2f)\n",
                ea1 / ea, c1 / ea1);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  if (!kelm::bench::initialize_interleaved(argc, argv, 9)) return 1;
  const std::string load_before = load_average();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_summary(reporter.medians);
  print_goals(reporter.medians);
  std::printf("%lld repetitions each; load average (1, 5, 15 min) before %s, after %s\n",
              reporter.repetitions, load_before.c_str(), load_average().c_str());
  return 0;
}
