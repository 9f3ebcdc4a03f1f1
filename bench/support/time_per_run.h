// A console reporter that also keeps each benchmark's wall time per iteration, so a program can
// print ratios against a reference measured in the same run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kelm::bench {

class TimePerRunReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;  // benchmark name -> nanoseconds per iteration
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        ns[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations) * 1e9;
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace kelm::bench
