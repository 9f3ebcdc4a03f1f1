// The pool's bands: every row exactly once, no band below the minimum, and back-to-back jobs
// that a worker waking late must not mix up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "row_band_pool.h"

namespace kelm {
namespace {

TEST(RowBandPool, CoversEveryRowOnceInBandsOfTheMinimum) {
  struct Case {
    unsigned threads;
    int rows, min_rows;
  };
  for (const Case c : {Case{1, 1534, 32}, Case{2, 1534, 32}, Case{2, 1534, 256}, Case{3, 478, 102},
                       Case{4, 7, 4}, Case{2, 3, 4}, Case{2, 1, 1}, Case{3, 100, 1}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.rows << " rows, min " << c.min_rows);
    RowBandPool pool(c.threads);
    for (int job = 0; job < 50; ++job) {
      std::vector<int> seen(static_cast<std::size_t>(c.rows), 0);
      std::mutex m;
      int bands = 0, smallest = c.rows;
      auto fn = [&](int begin, int end) {
        std::lock_guard lock(m);
        ++bands;
        smallest = std::min(smallest, end - begin);
        for (int r = begin; r < end; ++r) ++seen[static_cast<std::size_t>(r)];
      };
      pool.run(c.rows, c.min_rows, fn);
      for (int r = 0; r < c.rows; ++r) ASSERT_EQ(seen[static_cast<std::size_t>(r)], 1) << "row " << r;
      if (bands > 1) {
        ASSERT_GE(smallest, c.min_rows);
      }
    }
  }
}

// A worker held up in one band does not stop the caller from taking the others, and the call
// returns only after that band is done.
TEST(RowBandPool, ReturnsOnlyWhenTheLastBandIsDone) {
  RowBandPool pool(2);
  for (int job = 0; job < 20; ++job) {
    std::atomic<int> finished{0};
    auto fn = [&](int begin, int) {
      if (begin == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      finished.fetch_add(1);
    };
    pool.run(64, 8, fn);
    ASSERT_EQ(finished.load(), 8);
  }
}

}  // namespace
}  // namespace kelm
