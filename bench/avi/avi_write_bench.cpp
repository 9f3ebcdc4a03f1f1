// How fast a recording takes full-sensor 24-bit pictures (2048 x 1536, 9 MiB each) into a file on
// tmpfs, next to plain write() calls putting the same bytes into a file in the same place. The
// recording's time runs from the first append() to the end of stop(): queue copies, the writer
// thread, chunk headers, indexes and closing included; start() (creating the file, mapping the
// queue) is left out as the once-per-recording cost it is. A ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "avi_recorder.h"
#include "bitmap_info.h"
#include "interleaved_runs.h"

namespace {

constexpr int kWidth = 2048, kHeight = 1536, kBits = 24;
constexpr int kFramesPerRun = 32;  // 302 MB: several queue turns, well inside tmpfs
const char* const kDir = "/dev/shm";

struct Source {
  std::size_t stride = kelm::dib_stride(kWidth, kBits);
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(stride * kHeight);
  kelm::BitmapInfo info{};
  Source() {
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  }
  kelm::Picture picture() const { return {pixels.data(), pixels.size(), info, kWidth, kHeight, kBits, stride}; }
};

const Source& source() {
  static const Source s;
  return s;
}

std::string scratch_file(const char* name) { return std::string(kDir) + "/kelm-bench-" + name + "-" + std::to_string(getpid()); }

void BM_Record(benchmark::State& state) {
  const Source& src = source();
  const std::string path = scratch_file("record.avi");
  kelm::AviRecorder recorder;
  for (auto _ : state) {
    state.PauseTiming();  // opening the file and mapping the queue happen once per recording
    const kelm::AviResult started = recorder.start(path, kWidth, kHeight, kBits);
    state.ResumeTiming();
    if (started != kelm::AviResult::Ok) {
      state.SkipWithError("start failed");
      break;
    }
    for (int i = 0; i < kFramesPerRun; ++i) recorder.append(src.picture());
    if (recorder.stop() != kelm::AviResult::Ok || recorder.frames_written() != kFramesPerRun) {
      state.SkipWithError("recording incomplete");
      break;
    }
    state.PauseTiming();
    unlink(path.c_str());  // frees the tmpfs pages outside the measured time, as below
    state.ResumeTiming();
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kFramesPerRun * static_cast<std::int64_t>(src.pixels.size()));
}

void BM_PlainWrite(benchmark::State& state) {
  const Source& src = source();
  const std::string path = scratch_file("plain.bin");
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    bool ok = true;
    for (int i = 0; i < kFramesPerRun && ok; ++i) {
      std::size_t done = 0;
      while (done < src.pixels.size()) {
        const ssize_t n = write(fd, src.pixels.data() + done, src.pixels.size() - done);
        if (n <= 0) {
          ok = false;
          break;
        }
        done += static_cast<std::size_t>(n);
      }
    }
    close(fd);
    if (!ok) {
      state.SkipWithError("write failed");
      break;
    }
    state.PauseTiming();
    unlink(path.c_str());
    state.ResumeTiming();
  }
  unlink(path.c_str());
  state.SetBytesProcessed(state.iterations() * kFramesPerRun * static_cast<std::int64_t>(src.pixels.size()));
}

// Keeps each benchmark's byte rate for the summary: the median when repeated, else the one run.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> bytes_per_second;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      const auto rate = r.counters.find("bytes_per_second");
      if ((r.run_type == Run::RT_Iteration || median) && rate != r.counters.end())
        bytes_per_second[r.run_name.function_name] = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("record_avi", BM_Record)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("plain_write", BM_PlainWrite)->UseRealTime()->Unit(benchmark::kMillisecond);
  // Repeated and interleaved, so both sides see the same drift of other work on the machine.
  if (!kelm::bench::initialize_interleaved(argc, argv, 5)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double record = reporter.bytes_per_second["record_avi"];
  const double plain = reporter.bytes_per_second["plain_write"];
  if (record > 0 && plain > 0) {
    std::printf("\nSummary: %d frames of %dx%d at %d bits (%.0f MB) per run, to %s\n", kFramesPerRun, kWidth,
                kHeight, kBits, kFramesPerRun * static_cast<double>(source().pixels.size()) / 1e6, kDir);
    std::printf("%-12s %10.1f MB/s\n", "record_avi", record / 1e6);
    std::printf("%-12s %10.1f MB/s\n", "plain_write", plain / 1e6);
    std::printf("recording rate / plain write() rate = %.2f (goal: at least 0.90)\n", record / plain);
    std::printf("a 15 fps recording needs %.1f MB/s\n", 15.0 * source().pixels.size() / 1e6);
  }
  return 0;
}
