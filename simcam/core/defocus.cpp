#include "defocus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kelm::sim {
namespace {

// Motor steps per same-colour pixel of blur (standard deviation): the blur circle grows in
// proportion to the distance from focus; 200 steps off focus blur by about 13 sensor pixels,
// which leaves little of the chart's finest detail.
constexpr double kStepsPerSigma = 30.0;
constexpr int kPasses = 3;
constexpr std::uint32_t kWeightOne = 256;

// Sliding sum of one box pass: sum of the whole samples and of the two fractional end samples.
// A multiplication by the reciprocal rather than a division, so the column loop vectorises.
struct Window {
  float inner_scale;
  float end_scale;
  std::uint16_t apply(std::uint32_t inner, std::uint32_t ends) const {
    return std::uint16_t(float(inner) * inner_scale + float(ends) * end_scale + 0.5f);
  }
};

Window window_of(const DefocusBox& b) {
  const double total = double(kWeightOne) * (2 * b.radius + 1) + 2.0 * b.weight;
  return {float(kWeightOne / total), float(b.weight / total)};
}

// One pass over n samples spaced `stride` apart, edges clamped: the samples go into `line` with
// r + 1 copies of each edge sample on its side, so the sliding sum needs no bounds checks.
void box_line(std::uint16_t* data, std::size_t stride, int n, const DefocusBox& b,
              std::vector<std::uint32_t>& line) {
  const int r = b.radius, pad = r + 1;
  const Window win = window_of(b);
  line.resize(std::size_t(n + 2 * pad));
  std::uint32_t* l = line.data() + pad;  // l[-pad .. n + pad)
  for (int i = 0; i < n; ++i) l[i] = data[std::size_t(i) * stride];
  for (int i = 1; i <= pad; ++i) {
    l[-i] = l[0];
    l[n - 1 + i] = l[n - 1];
  }
  std::uint32_t inner = 0;
  for (int i = -r; i <= r; ++i) inner += l[i];
  for (int i = 0; i < n; ++i) {
    data[std::size_t(i) * stride] = win.apply(inner, l[i - r - 1] + l[i + r + 1]);
    inner += l[i + r + 1];
    inner -= l[i - r];
  }
}

// One pass down the columns of the rows of one parity (same-colour neighbours are two rows
// apart), a whole row at a time so the work runs along memory.
void box_columns(Plane& p, int parity, const DefocusBox& b, std::vector<std::uint16_t>& rows,
                 std::vector<std::uint32_t>& sums) {
  const int n = (p.height - parity + 1) / 2, r = b.radius;
  const Window win = window_of(b);
  const std::size_t w = std::size_t(p.width);
  rows.resize(std::size_t(n) * w);
  for (int i = 0; i < n; ++i)
    std::copy_n(&p.radiance[std::size_t(parity + 2 * i) * w], w, &rows[std::size_t(i) * w]);
  auto row = [&](int i) { return &rows[std::size_t(std::clamp(i, 0, n - 1)) * w]; };
  sums.assign(w, 0);
  for (int i = -r; i <= r; ++i) {
    const std::uint16_t* src = row(i);
    for (std::size_t x = 0; x < w; ++x) sums[x] += src[x];
  }
  for (int i = 0; i < n; ++i) {
    std::uint16_t* out = &p.radiance[std::size_t(parity + 2 * i) * w];
    const std::uint16_t* before = row(i - r - 1);
    const std::uint16_t* add = row(i + r + 1);
    const std::uint16_t* sub = row(i - r);
    for (std::size_t x = 0; x < w; ++x) {
      out[x] = win.apply(sums[x], std::uint32_t(before[x]) + add[x]);
      sums[x] += add[x];
      sums[x] -= sub[x];
    }
  }
}

}  // namespace

DefocusBox defocus_box(int steps) {
  if (steps <= 0) return {};
  // Each pass carries a third of the variance. A box of whole samples out to r has variance
  // r (r + 1) / 3; end samples at r + 1 weighted a add 2 a (r + 1)^2 over a weight of 2r + 1 + 2a.
  const double sigma = steps / kStepsPerSigma;
  const double v = sigma * sigma / kPasses;
  int r = 0;
  while ((r + 1) * (r + 2) / 3.0 <= v) ++r;
  const double a = (2 * r + 1) * (v - r * (r + 1) / 3.0) / (2 * ((r + 1) * (r + 1) - v));
  // Rounded up: any distance from focus blurs.
  const int weight = std::clamp(int(std::ceil(a * kWeightOne)), 1, int(kWeightOne) - 1);
  return {r, weight};
}

void defocus_bayer(Plane& p, int steps) {
  const DefocusBox box = defocus_box(steps);
  if (box == DefocusBox{}) return;
  std::vector<std::uint32_t> line;
  std::vector<std::uint16_t> rows;
  for (int pass = 0; pass < kPasses; ++pass) {
    // Rows: each Bayer colour of a row is every second pixel.
    for (int y = 0; y < p.height; ++y) {
      std::uint16_t* row = &p.radiance[std::size_t(y) * std::size_t(p.width)];
      for (int phase = 0; phase < 2; ++phase) box_line(row + phase, 2, (p.width - phase + 1) / 2, box, line);
    }
    for (int parity = 0; parity < 2; ++parity) box_columns(p, parity, box, rows, line);
  }
}

}  // namespace kelm::sim
