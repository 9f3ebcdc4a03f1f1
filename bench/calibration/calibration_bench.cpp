// What the two calibration corrections cost on a full-sensor frame, next to the quick demosaic
// of the same frame (the cheapest conversion every frame goes through anyway). The summary prints
// the corrections' time as a multiple of the demosaic's: below 1 means they cost less.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "calibration_image.h"
#include "defect_map.h"
#include "flat_field.h"
#include "frame_converter.h"
#include "time_per_run.h"

namespace {

// One byte per sensor pixel, so every frame below is kW * kH = 3,145,728 bytes.
constexpr int kW = 2048, kH = 1536;

// Each value is base plus rng() % spread, giving base to base + spread - 1; for example, (60, 120)
// gives 60..179. A fixed seed gives the same frame on every run.
std::vector<std::uint8_t> noisy_frame(std::uint8_t base, int spread, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> f(std::size_t(kW) * kH);
  for (auto& v : f) v = std::uint8_t(base + int(rng() % unsigned(spread)));
  return f;
}

// A reference as the loader would hand it over: a stride-padded (here: exact) 8-bit mosaic.
kelm::CalibrationImage image_of(const std::vector<std::uint8_t>& raw) {
  // Stride equals width, so the rows carry no padding and image_size is exactly the byte count of
  // raw.
  kelm::CalibrationImage image;
  image.width = kW;
  image.height = kH;
  image.stride = kW;
  image.image_size = std::uint32_t(raw.size());
  image.pixels = raw;
  return image;
}

// Built once through fixture() and shared by every benchmark here; frame is the picture the
// corrections rewrite in place.
struct Fixture {
  kelm::DefectMap defects;
  std::unique_ptr<kelm::FlatField> flat;
  std::vector<std::uint8_t> frame = noisy_frame(60, 120, 1);

  Fixture() {
    // A dark frame with the largest map accepted, and a shaded flat target.
    std::vector<std::uint8_t> dark = noisy_frame(5, 20, 2);
    std::mt19937 rng(3);
    // Planted pixels of 250 stand far above the dark noise of 5..24. Random positions can repeat,
    // so fewer than kMaxDefects distinct pixels may end up set.
    for (std::size_t i = 0; i < kelm::kMaxDefects; ++i) dark[rng() % dark.size()] = 250;
    defects = *kelm::find_defects(image_of(dark));
    // The flat target is 90..169, so the flat field is computed from a mid-level image.
    flat = kelm::compute_flat_field(image_of(noisy_frame(90, 80, 4)));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Both corrections write into f.frame, so each iteration after the first works on data that has
// already been corrected. ClobberMemory keeps those writes from being dropped.
void BM_Corrections(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    kelm::correct_defects(f.defects, f.frame.data());
    kelm::apply_flat_field(*f.flat, f.frame.data());
    benchmark::ClobberMemory();
  }
}

// Applies the flat field's offsets with the scalar routine over the same frame, as a reference for
// the vector path timed in BM_Corrections.
void BM_FlatFieldScalar(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    kelm::apply_flat_field_scalar(f.flat->offsets.data(), f.frame.data(), f.frame.size());
    benchmark::ClobberMemory();
  }
}

void BM_QuickDemosaic(benchmark::State& state) {
  // range(0) is the thread count, 1 or 2, as registered in main.
  kelm::FrameConverter converter(static_cast<unsigned>(state.range(0)));
  // A nonzero result from setup is treated as failure and skips the run.
  if (converter.setup(kW, kH, 24) != 0) {
    state.SkipWithError("setup failed");
    return;
  }
  // This is the fixture's frame, which the correction benchmarks may already have rewritten.
  const std::vector<std::uint8_t>& raw = fixture().frame;
  const kelm::GammaTable gamma{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(converter.convert(raw.data(), raw.size(), kelm::ConversionOptions{}, gamma));
    benchmark::ClobberMemory();
  }
}


}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("corrections", BM_Corrections)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("flat_field_scalar", BM_FlatFieldScalar)->UseRealTime()->Unit(benchmark::kMicrosecond);
  // Arg and UseRealTime make the run names "quick_demosaic/1/real_time" and
  // "quick_demosaic/2/real_time", which are the keys looked up below.
  for (int threads : {1, 2})
    benchmark::RegisterBenchmark("quick_demosaic", BM_QuickDemosaic)->Arg(threads)->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Its ns map is keyed by run name. Values are divided by 1e6 to print milliseconds, so they are
  // taken as nanoseconds per iteration.
  kelm::bench::TimePerRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Returns 0 for a run that is absent, for example one filtered out or skipped. The printouts
  // below treat 0 as missing.
  const auto at = [&](const char* name) {
    const auto it = reporter.ns.find(name);
    return it == reporter.ns.end() ? 0.0 : it->second;
  };
  const double both = at("corrections/real_time");
  const double scalar = at("flat_field_scalar/real_time");
  std::printf("\n%dx%d frame, %zu defects and a flat field\n", kW, kH, kelm::kMaxDefects);
  std::printf("%-34s %9.3f ms\n", "defects + flat field (vector)", both / 1e6);
  std::printf("%-34s %9.3f ms\n", "flat field alone (scalar reference)", scalar / 1e6);
  for (int threads : {1, 2}) {
    // For example, corrections at 4 ms against a demosaic at 8 ms print 0.500.
    const double quick = at(("quick_demosaic/" + std::to_string(threads) + "/real_time").c_str());
    if (quick > 0 && both > 0)
      std::printf("corrections / quick demosaic (%d thread%s): %.3f\n", threads, threads > 1 ? "s" : "",
                  both / quick);
  }
  std::printf("(below 1: the corrections cost less than the demosaic)\n");
  return 0;
}
