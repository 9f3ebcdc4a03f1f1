/*
 * Builds the expected picture from a raw mosaic frame in which even-row, even-column sites are
 * red, odd-odd sites are blue and the rest are green. The frame is taken by value and mirrored in
 * place if asked. It is then demosaiced into three full-size int planes, either by quick or by
 * clear_view. reference_convert then overwrites the edges of those planes and packs them bottom-up
 * into rows padded to 4 bytes, as grey or as blue-green-red. Gamma runs last, over pixel bytes
 * only.
 */
#include "reference_converter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kelm::test {

namespace {

int clamp255(int v) { return std::min(255, std::max(0, v)); }
// Rounds toward minus infinity, while trunc_div rounds toward zero. For example, floor_div(-3, 2)
// is -2 and trunc_div(-3, 2) is -1.
int floor_div(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
int trunc_div(int v, int d) { return v / d; }

// Row-major planes of width w, indexed through idx.
struct Planes {
  int w, h;
  std::vector<int> r, g, b;
  Planes(int w_, int h_) : w(w_), h(h_), r(w_ * h_), g(w_ * h_), b(w_ * h_) {}
  int idx(int y, int x) const { return y * w + x; }
};

// Mirror top-to-bottom keeping every row's parity.
void mirror(std::vector<std::uint8_t>& raw, int w, int h) {
  std::vector<std::uint8_t> tmp(w);
  auto swap_rows = [&](int a, int b) {
    std::copy_n(raw.begin() + a * w, w, tmp.begin());
    std::copy_n(raw.begin() + b * w, w, raw.begin() + a * w);
    std::copy_n(tmp.begin(), w, raw.begin() + b * w);
  };
  // For even h, rows 0 and h/2 stay in place and row i swaps with row h-i. For h = 6 that gives
  // (1,5) and (2,4), and each pair shares parity. For odd h the frame is reversed outright, since
  // h-1 is even.
  if (h % 2 == 0) {
    for (int i = 1; i <= h / 2 - 1; ++i) swap_rows(i, h - i);
  } else {
    for (int i = 0; i < h / 2; ++i) swap_rows(i, h - 1 - i);
  }
}

Planes quick(const std::vector<std::uint8_t>& raw, int w, int h) {
  Planes p(w, h);
  auto S = [&](int y, int x) { return static_cast<int>(raw[y * w + x]); };
  // Each pixel from row 1 down uses the 2x2 window made of rows k-1..k and columns x..x+1. That
  // window holds exactly one red, one blue and two greens, and the two greens are averaged by
  // shift, so 10 and 13 give 11.
  for (int k = 1; k < h; ++k) {
    for (int x = 0; x + 1 < w; ++x) {
      int red = 0, blue = 0, gsum = 0;
      for (int yy = k - 1; yy <= k; ++yy)
        for (int xx = x; xx <= x + 1; ++xx) {
          const bool ey = yy % 2 == 0, ex = xx % 2 == 0;
          if (ey && ex) red = S(yy, xx);
          else if (!ey && !ex) blue = S(yy, xx);
          else gsum += S(yy, xx);
        }
      p.r[p.idx(k, x)] = red;
      p.g[p.idx(k, x)] = gsum >> 1;
      p.b[p.idx(k, x)] = blue;
    }
    // The last column copies column w-2, and row 0 copies row 1.
    p.r[p.idx(k, w - 1)] = p.r[p.idx(k, w - 2)];
    p.g[p.idx(k, w - 1)] = p.g[p.idx(k, w - 2)];
    p.b[p.idx(k, w - 1)] = p.b[p.idx(k, w - 2)];
  }
  for (int x = 0; x < w; ++x) {
    p.r[p.idx(0, x)] = p.r[p.idx(1, x)];
    p.g[p.idx(0, x)] = p.g[p.idx(1, x)];
    p.b[p.idx(0, x)] = p.b[p.idx(1, x)];
  }
  return p;
}

Planes clear_view(const std::vector<std::uint8_t>& raw, int w, int h) {
  Planes p(w, h);
  auto S = [&](int y, int x) { return static_cast<int>(raw[y * w + x]); };
  auto G = [&](int y, int x) { return p.g[p.idx(y, x)]; };
  // The interior steps read two pixels on every side, so they need at least 6x6. Below that size,
  // every pixel goes through the border path.
  const bool interior = w >= 6 && h >= 6;
  auto border = [&](int y, int x) {
    return !interior || y <= 1 || y >= h - 2 || x <= 1 || x >= w - 2;
  };
  // Step 1: every border pixel from its own cell (the last cell of an odd size borrows the
  // previous row or column of the same colour).
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!border(y, x)) continue;
      const int y0 = y / 2 * 2, x0 = x / 2 * 2;
      // When a size is odd, the last cell has no second row or column. It falls back to the
      // previous one, which has the same parity. For w = 7 and x = 6, x1 is 5.
      const int y1 = y0 + 1 < h ? y0 + 1 : y0 - 1;
      const int x1 = x0 + 1 < w ? x0 + 1 : x0 - 1;
      p.r[p.idx(y, x)] = S(y0, x0);
      p.b[p.idx(y, x)] = S(y1, x1);
      p.g[p.idx(y, x)] = (y % 2 == 0) ? S(y, x1) : S(y, x0);
      // For an even h of at least 4, row h-2 takes its blue from row h-3, except in its outer two
      // columns.
      if (h % 2 == 0 && h >= 4 && y == h - 2 && x >= 2 && x <= w - 3) p.b[p.idx(y, x)] = S(h - 3, x1);
    }
  if (interior) {
    auto green_at_site = [&](int y, int x, bool red_site) {
      const int s = S(y, x);
      // Each direction's gradient is the first difference plus the second difference. The smaller
      // gradient picks the direction, and a tie averages both directions.
      const int dH = std::abs(S(y, x - 1) - S(y, x + 1)) + std::abs(2 * s - S(y, x - 2) - S(y, x + 2));
      const int dV = std::abs(S(y - 1, x) - S(y + 1, x)) + std::abs(2 * s - S(y - 2, x) - S(y + 2, x));
      // Red sites truncate and blue sites floor. For -21, that gives -5 at a red site and -6 at a
      // blue site.
      auto div4 = [&](int v) { return red_site ? trunc_div(v, 4) : floor_div(v, 4); };
      int g;
      if (dH < dV)
        g = div4(2 * s - S(y, x - 2) - S(y, x + 2)) + floor_div(S(y, x - 1) + S(y, x + 1), 2);
      else if (dV < dH)
        g = div4(2 * s - S(y - 2, x) - S(y + 2, x)) + floor_div(S(y - 1, x) + S(y + 1, x), 2);
      else
        g = trunc_div(4 * s - S(y, x - 2) - S(y, x + 2) - S(y - 2, x) - S(y + 2, x), 8) +
            floor_div(S(y, x - 1) + S(y, x + 1) + S(y - 1, x) + S(y + 1, x), 4);
      return clamp255(g);
    };
    // Steps 2 to 4: the green plane of the interior.
    for (int y = 2; y <= h - 3; ++y)
      for (int x = 2; x <= w - 3; ++x) {
        const bool ey = y % 2 == 0, ex = x % 2 == 0;
        if (ey && ex) {
          p.g[p.idx(y, x)] = green_at_site(y, x, true);
          p.r[p.idx(y, x)] = S(y, x);
        } else if (!ey && !ex) {
          p.g[p.idx(y, x)] = green_at_site(y, x, false);
          p.b[p.idx(y, x)] = S(y, x);
        } else {
          p.g[p.idx(y, x)] = S(y, x);
        }
      }
    // Gives blue at red sites and red at blue sites by the same gradient rule along the two
    // diagonals. It reads green neighbours, so it needs the finished green plane.
    auto diagonal = [&](int y, int x) {
      const int g = G(y, x);
      const int dN = std::abs(S(y - 1, x - 1) - S(y + 1, x + 1)) + std::abs(2 * g - G(y - 1, x - 1) - G(y + 1, x + 1));
      const int dP = std::abs(S(y - 1, x + 1) - S(y + 1, x - 1)) + std::abs(2 * g - G(y - 1, x + 1) - G(y + 1, x - 1));
      int v;
      if (dN < dP)
        v = floor_div(S(y - 1, x - 1) + S(y + 1, x + 1), 2) + floor_div(2 * g - G(y - 1, x - 1) - G(y + 1, x + 1), 2);
      else if (dP < dN)
        v = floor_div(S(y - 1, x + 1) + S(y + 1, x - 1), 2) + floor_div(2 * g - G(y - 1, x + 1) - G(y + 1, x - 1), 2);
      else
        v = floor_div(4 * g - G(y - 1, x - 1) - G(y + 1, x + 1) - G(y - 1, x + 1) - G(y + 1, x - 1), 4) +
            floor_div(S(y - 1, x - 1) + S(y + 1, x + 1) + S(y - 1, x + 1) + S(y + 1, x - 1), 4);
      return clamp255(v);
    };
    auto vertical = [&](int y, int x) {
      // At green sites, the value is the mean of the two raw neighbours plus a quarter of the
      // green second difference.
      return clamp255(floor_div(S(y - 1, x) + S(y + 1, x), 2) + floor_div(2 * G(y, x) - G(y - 1, x) - G(y + 1, x), 4));
    };
    auto horizontal = [&](int y, int x) {
      return clamp255(floor_div(S(y, x - 1) + S(y, x + 1), 2) + floor_div(2 * G(y, x) - G(y, x - 1) - G(y, x + 1), 4));
    };
    // Steps 5 to 8, in order, over the finished green plane.
    for (int y = 2; y <= h - 3; y += 1)
      for (int x = 2; x <= w - 3; ++x)
        if (y % 2 == 0 && x % 2 == 0) p.b[p.idx(y, x)] = diagonal(y, x);
    for (int y = 2; y <= h - 3; ++y)
      for (int x = 2; x <= w - 3; ++x)
        if (y % 2 == 0 && x % 2 == 1) {
          p.b[p.idx(y, x)] = vertical(y, x);
          p.r[p.idx(y, x)] = horizontal(y, x);
        }
    for (int y = 2; y <= h - 3; ++y)
      for (int x = 2; x <= w - 3; ++x)
        if (y % 2 == 1 && x % 2 == 0) {
          p.r[p.idx(y, x)] = vertical(y, x);
          p.b[p.idx(y, x)] = horizontal(y, x);
        }
    for (int y = 2; y <= h - 3; ++y)
      for (int x = 2; x <= w - 3; ++x)
        if (y % 2 == 1 && x % 2 == 1) p.r[p.idx(y, x)] = diagonal(y, x);
  }
  return p;
}

}  // namespace

std::vector<std::uint8_t> reference_convert(std::vector<std::uint8_t> raw, int w, int h,
                                            int bit_count, const ConversionOptions& o,
                                            const GammaTable& gamma) {
  // Rows are padded to 4 bytes. With 1001 pixels at 24 bits, 3003 bytes become 3004.
  const int stride = (w * bit_count / 8 + 3) / 4 * 4;
  const int bpp = bit_count / 8;
  // The buffer is zero-filled, so padding bytes stay 0.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * h, 0);
  if (o.bUpDown) mirror(raw, w, h);

  // Each raw byte is copied into every channel. Rows stay top-down here, unlike the demosaic
  // branch.
  if (o.bRawDataShow) {
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < bpp; ++c) out[r * stride + x * bpp + c] = raw[r * w + x];
  } else {
    Planes p = o.bClearView ? clear_view(raw, w, h) : quick(raw, w, h);
    // Edge fill: the last two columns repeat column W - 3, image rows 0 and 1 repeat row 2.
    for (int y = 0; y < h && w >= 3; ++y)
      for (int x = w - 2; x < w; ++x) {
        p.r[p.idx(y, x)] = p.r[p.idx(y, w - 3)];
        p.g[p.idx(y, x)] = p.g[p.idx(y, w - 3)];
        p.b[p.idx(y, x)] = p.b[p.idx(y, w - 3)];
      }
    for (int y = 0; y < 2 && h >= 3; ++y)
      for (int x = 0; x < w; ++x) {
        p.r[p.idx(y, x)] = p.r[p.idx(2, x)];
        p.g[p.idx(y, x)] = p.g[p.idx(2, x)];
        p.b[p.idx(y, x)] = p.b[p.idx(2, x)];
      }
    const bool grey = o.bBW || bit_count == 8;
    for (int y = 0; y < h; ++y) {
      const int row = h - 1 - y;  // bottom-up
      for (int x = 0; x < w; ++x) {
        const int i = p.idx(y, x);
        if (grey) {
          // Red is ignored here, so blue 100 and green 50 give 850 / 10 = 85. At 24 bits, that
          // value goes into all three bytes.
          const int v = (7 * p.b[i] + 3 * p.g[i]) / 10;
          for (int c = 0; c < bpp; ++c) out[row * stride + x * bpp + c] = static_cast<std::uint8_t>(v);
        } else {
          // Bytes are written in blue, green, red order.
          out[row * stride + 3 * x] = static_cast<std::uint8_t>(p.b[i]);
          out[row * stride + 3 * x + 1] = static_cast<std::uint8_t>(p.g[i]);
          out[row * stride + 3 * x + 2] = static_cast<std::uint8_t>(p.r[i]);
        }
      }
    }
  }
  if (o.gammaEnabled)
    for (int r = 0; r < h; ++r)
      for (int i = 0; i < w * bpp; ++i) out[r * stride + i] = gamma[out[r * stride + i]];
  return out;
}

}  // namespace kelm::test
