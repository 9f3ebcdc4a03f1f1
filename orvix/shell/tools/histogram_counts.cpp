/*
 * Counts each channel's values 0..255 over a picture, stepping rows by the layout's stride. Three
 * channels are read as B, G, R; any other count is treated as one grey channel. UpdateGate limits
 * how often a caller is let through.
 */
#include "orvix/shell/tools/histogram_counts.h"

#include <utility>

namespace orvix::shell {

namespace {

// Two tables, alternate pixels: neighbouring pixels of the same value (most of a picture) then
// do not wait on one another's increment. The tables are summed at the end.
using Table = std::array<std::uint32_t, 256>;

void CountRowBgr(const std::uint8_t* p, int width, Table (&a)[3], Table (&b)[3]) {
  int x = 0;
  // Pairs of pixels 6 bytes apart; bytes come in B, G, R order, so p[0] goes to table 2 and p[2]
  // to table 0.
  for (; x + 1 < width; x += 2, p += 6) {
    ++a[2][p[0]];
    ++a[1][p[1]];
    ++a[0][p[2]];
    ++b[2][p[3]];
    ++b[1][p[4]];
    ++b[0][p[5]];
  }
  // An odd width leaves one pixel, counted into a; e.g. width 5 takes two pairs, then pixel 4.
  if (x < width) {
    ++a[2][p[0]];
    ++a[1][p[1]];
    ++a[0][p[2]];
  }
}

void CountRowGrey(const std::uint8_t* p, int width, Table& a, Table& b) {
  int x = 0;
  for (; x + 1 < width; x += 2) {
    ++a[p[x]];
    ++b[p[x + 1]];
  }
  if (x < width) ++a[p[x]];
}

}  // namespace

HistogramCounts CountPicture(const std::uint8_t* picture, const PictureLayout& layout) {
  HistogramCounts counts;
  // A null picture or invalid layout gives the default counts.
  if (!picture || !layout.valid()) return counts;
  counts.channels = layout.channels();
  // The 64-bit product keeps large pictures from overflowing the pixel count.
  counts.pixels = std::uint64_t(layout.width) * std::uint64_t(layout.height);
  const std::size_t stride = layout.stride();
  Table a[3] = {};
  Table b[3] = {};
  for (int y = 0; y < layout.height; ++y) {
    // Each row starts at y times the stride, so padding at row ends is never read.
    const std::uint8_t* row = picture + std::size_t(y) * stride;
    if (counts.channels == 3)
      CountRowBgr(row, layout.width, a, b);
    else
      CountRowGrey(row, layout.width, a[0], b[0]);
  }
  for (int c = 0; c < counts.channels; ++c)
    for (int v = 0; v < 256; ++v) counts.bins[std::size_t(c)][std::size_t(v)] = a[c][std::size_t(v)] + b[c][std::size_t(v)];
  return counts;
}

UpdateGate::UpdateGate(std::chrono::milliseconds period, Clock clock)
    : period_(period), clock_(std::move(clock)) {
  // An empty Clock falls back to steady_clock.
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

bool UpdateGate::Admit() {
  const auto now = clock_();
  // The first call always passes; later calls pass once period_ has elapsed since the last
  // admitted one, e.g. with 100 ms, calls at 0, 50 and 120 pass at 0 and 120.
  if (admitted_once_ && now - last_ < period_) return false;
  admitted_once_ = true;
  last_ = now;
  return true;
}

}  // namespace orvix::shell
