// Cost of serving one full-sensor frame from the device model, against copying the same number
// of bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "camera_protocol.h"
#include "device_model.h"
#include "frame_converter.h"
#include "wire_client.h"

namespace {

using Clock = std::chrono::steady_clock;
// One byte per sensor pixel, the raw frame size.
constexpr std::size_t kFrameBytes = std::size_t(kelm::proto::kSensorWidth) * kelm::proto::kSensorHeight;

// Filled by record, keyed by the names passed to it, and read by main.
std::map<std::string, double> g_seconds;  // per-iteration time of each benchmark

// Times the whole loop with the code's own clock and stores seconds per iteration. For example,
// 200 iterations in 0.5 s store 2.5 ms.
void record(benchmark::State& state, const std::string& name, Clock::duration spent) {
  double per = std::chrono::duration<double>(spent).count() / double(state.iterations());
  g_seconds[name] = per;
  state.counters["ms"] = per * 1e3;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFrameBytes));
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> src(kFrameBytes, 7), dst(kFrameBytes);
  auto t0 = Clock::now();
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kFrameBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  record(state, "memcpy", Clock::now() - t0);
}

void BM_ServeFrame(benchmark::State& state) {
  kelm::sim::ModelConfig config;
  // range(0) turns noise on or off. Hot pixels and vignetting stay on in both runs.
  config.noise = state.range(0) != 0;
  config.hot_pixels = 16;
  config.vignetting = true;
  kelm::sim::DeviceModel model(config);
  auto packet = kelm::test::WireClient::frame_packet(
      kelm::test::WireClient::request(kelm::proto::kSensorWidth, kelm::proto::kSensorHeight));
  std::vector<std::uint8_t> reply(kelm::proto::kFrameReplyLength), data(kFrameBytes);
  // One served frame: the request packet goes out, then the reply is read, then the frame data is
  // read.
  auto serve = [&] {
    model.bulk_out(packet.data(), packet.size());
    model.bulk_in(reply.data(), reply.size());
    model.bulk_in(data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  };
  // This call happens before t0, so the one-time cost stays out of the measured time.
  serve();  // builds the sensor plane once, as the first frame after power-up does
  auto t0 = Clock::now();
  for (auto _ : state) serve();
  record(state, config.noise ? "serve frame, noise" : "serve frame", Clock::now() - t0);
}

// What the library spends converting the same frame (quick demosaic, both cores; clear view).
void BM_Convert(benchmark::State& state) {
  std::vector<std::uint8_t> raw(kFrameBytes);
  // Fills the raw frame with a fixed, non-uniform pattern.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i * 131 + (i >> 11));
  kelm::FrameConverter converter;
  converter.setup(kelm::proto::kSensorWidth, kelm::proto::kSensorHeight, 24);
  kelm::ConversionOptions options{};
  // range(0) selects clear view (1) or quick (0).
  options.bClearView = state.range(0);
  const kelm::GammaTable gamma{};
  auto t0 = Clock::now();
  for (auto _ : state) {
    converter.convert(raw.data(), raw.size(), options, gamma);
    benchmark::DoNotOptimize(converter.picture());
  }
  record(state, options.bClearView ? "convert, clear view" : "convert, quick", Clock::now() - t0);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert)->Arg(0)->Arg(1)->ArgName("clear_view")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeFrame)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Without the memcpy reference, nothing is printed.
  auto ref = g_seconds.find("memcpy");
  if (ref == g_seconds.end()) return 0;
  // Each other benchmark is shown as a multiple of the memcpy time.
  for (const auto& [name, seconds] : g_seconds)
    if (name != ref->first)
      std::printf("%s: %.2f ms per frame = %.1f x memcpy of the frame (%.3f ms)\n", name.c_str(),
                  seconds * 1e3, seconds / ref->second, ref->second * 1e3);
  // Prints every serve/convert pairing that both ran, for example serve with noise divided by the
  // quick conversion.
  for (const char* serve : {"serve frame", "serve frame, noise"})
    for (const char* convert : {"convert, quick", "convert, clear view"})
      if (g_seconds.count(serve) && g_seconds.count(convert))
        std::printf("%s / %s: %.2f\n", serve, convert, g_seconds[serve] / g_seconds[convert]);
  return 0;
}
