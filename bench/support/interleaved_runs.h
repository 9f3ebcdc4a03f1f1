// Starts Google Benchmark the way the ratio benchmarks run: each benchmark repeated, the
// repetitions of all of them interleaved in random order and only their aggregates reported, so
// that a load that comes and goes weighs on every figure alike. Flags given on the command line
// come later and win. Returns false after reporting a flag it does not know.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kelm::bench {

inline bool initialize_interleaved(int argc, char** argv, int repetitions) {
  std::string defaults[] = {"--benchmark_repetitions=" + std::to_string(repetitions),
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true"};
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, {defaults[0].data(), defaults[1].data(), defaults[2].data()});
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  return !benchmark::ReportUnrecognizedArguments(n, args.data());
}

}  // namespace kelm::bench
