// What the benchmarks that print ratios share: the median of each benchmark's repetitions, found
// by "function/args" ("convert/1/0/2", "raw"), and the machine's load average to print beside
// the figures.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "time_per_run.h"

namespace kelm::bench {

class MedianReporter : public TimePerRunReporter {
 public:
  std::map<std::string, double> medians;  // nanoseconds per iteration
  long long repetitions = 0;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
        const auto& n = r.run_name;
        medians[n.args.empty() ? n.function_name : n.function_name + "/" + n.args] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
        repetitions = r.repetitions;
      }
    TimePerRunReporter::ReportRuns(runs);
  }
};

// 0 where the benchmark did not run (filtered out, or failed).
inline double find(const std::map<std::string, double>& medians, const std::string& name) {
  const auto it = medians.find(name);
  return it == medians.end() ? 0.0 : it->second;
}

inline std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace kelm::bench
