// What the histogram costs the capture thread for one 2048 x 1536 picture: counting it whole
// there, or copying every fourth row for the GUI thread to count, each against a plain copy of
// the picture. Ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "orvix/shell/tools/histogram_counts.h"
#include "time_per_run.h"

namespace {

using orvix::shell::PictureLayout;

// One 24-bit picture; stride() gives the byte length of each row.
constexpr PictureLayout kLayout{2048, 1536, 24};
constexpr int kSampleRowStep = 4;

// Built on first use: each byte is (i / 3 % 2048) / 8 plus 0..4 of noise, cast to a byte.
const std::vector<std::uint8_t>& picture() {
  static std::vector<std::uint8_t> p;
  if (p.empty()) {
    std::mt19937 rng(3);
    p.resize(kLayout.stride() * std::size_t(kLayout.height));
    for (std::size_t i = 0; i < p.size(); ++i)
      p[i] = static_cast<std::uint8_t>((i / 3 % 2048) / 8 + rng() % 5);
  }
  return p;
}

// The reference: one full copy of the picture.
void BM_CopyPicture(benchmark::State& state) {
  const auto& p = picture();
  std::vector<std::uint8_t> out(p.size());
  for (auto _ : state) {
    std::memcpy(out.data(), p.data(), p.size());
    benchmark::DoNotOptimize(out.data());
  }
}

// Counts the whole picture in the timed loop.
void BM_CountWhole(benchmark::State& state) {
  const auto& p = picture();
  for (auto _ : state) {
    auto counts = orvix::shell::CountPicture(p.data(), kLayout);
    benchmark::DoNotOptimize(counts);
  }
}

// Copies rows 0, 4, 8, … 1532, which is 384 rows. out holds p.size() / 4 bytes, exactly 384 rows,
// plus one more stride.
void BM_CopySample(benchmark::State& state) {
  const auto& p = picture();
  const std::size_t stride = kLayout.stride();
  std::vector<std::uint8_t> out(p.size() / kSampleRowStep + stride);
  for (auto _ : state) {
    std::uint8_t* o = out.data();
    for (int y = 0; y < kLayout.height; y += kSampleRowStep, o += stride)
      std::memcpy(o, p.data() + std::size_t(y) * stride, stride);
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_CopyPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySample)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kelm::bench::TimePerRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Keys are the function names, because the benchmarks are registered without arguments.
  const double copy = reporter.ns["BM_CopyPicture"];
  // A missing or zero reference prints no ratios.
  if (copy > 0) {
    std::printf("\nagainst a copy of the picture (%.2f ms):\n", copy / 1e6);
    std::printf("  count whole picture  %.2fx\n", reporter.ns["BM_CountWhole"] / copy);
    std::printf("  copy 1/%d of rows     %.2fx\n", kSampleRowStep, reporter.ns["BM_CopySample"] / copy);
  }
  return 0;
}
