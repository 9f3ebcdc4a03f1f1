// One pixel of the edge-directed ("clear view") demosaic, in plain integer arithmetic. The row
// kernels use these for the border columns and for the part of a row the vector loop leaves.
// "floor" is an arithmetic shift, "trunc" the C++ division (toward zero); every result is clamped.
#pragma once

#include <cstdint>

#include "bayer_source.h"

namespace kelm::clear_view {

inline std::uint8_t clamp_byte(int v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Frames this small have no interior: every pixel takes the border rule.
inline bool has_interior(int width, int height) { return width >= 6 && height >= 6; }

inline bool is_border(int width, int height, int y, int x) {
  return !has_interior(width, height) || y < 2 || y > height - 3 || x < 2 || x > width - 3;
}

// The pixel's own 2x2 cell; in an odd-sized frame the last cell has no second row or column and
// borrows the one before it (same colour phase) instead of reading outside the frame.
struct Cell {
  int y0, x0, y1, x1;
};
inline Cell cell_of(int width, int height, int y, int x) {
  const int y0 = y & ~1;
  const int x0 = x & ~1;
  return {y0, x0, y0 + 1 < height ? y0 + 1 : y0 - 1, x0 + 1 < width ? x0 + 1 : x0 - 1};
}

inline std::uint8_t border_green(const BayerSource& s, int y, int x) {
  const Cell c = cell_of(s.width, s.height, y, x);
  return static_cast<std::uint8_t>((y % 2 == 0) ? s.at(y, c.x1) : s.at(y, c.x0));
}

inline void border_red_blue(const BayerSource& s, int y, int x, std::uint8_t& r, std::uint8_t& b) {
  const Cell c = cell_of(s.width, s.height, y, x);
  r = static_cast<std::uint8_t>(s.at(c.y0, c.x0));
  // Row H - 2 takes its blue from the row above in the middle columns (only even heights have a
  // blue row there).
  const int h = s.height;
  if (h % 2 == 0 && h >= 4 && y == h - 2 && x >= 2 && x <= s.width - 3)
    b = static_cast<std::uint8_t>(s.at(h - 3, c.x1));
  else
    b = static_cast<std::uint8_t>(s.at(c.y1, c.x1));
}

// Green at an interior red (even row) or blue (odd row) site. The one-sided corrections round
// toward zero at red sites and toward minus infinity at blue sites.
inline std::uint8_t interior_green(const BayerSource& s, int y, int x) {
  const std::uint8_t* r0 = s.row(y);
  const int c = r0[x];
  const int l1 = r0[x - 1], r1 = r0[x + 1], l2 = r0[x - 2], r2 = r0[x + 2];
  const int u1 = s.at(y - 1, x), d1 = s.at(y + 1, x), u2 = s.at(y - 2, x), d2 = s.at(y + 2, x);
  const int ch = 2 * c - l2 - r2;
  const int cv = 2 * c - u2 - d2;
  const int dh = (l1 > r1 ? l1 - r1 : r1 - l1) + (ch < 0 ? -ch : ch);
  const int dv = (u1 > d1 ? u1 - d1 : d1 - u1) + (cv < 0 ? -cv : cv);
  const bool red_site = (y % 2 == 0);
  int g;
  if (dh < dv)
    g = (red_site ? ch / 4 : ch >> 2) + ((l1 + r1) >> 1);
  else if (dv < dh)
    g = (red_site ? cv / 4 : cv >> 2) + ((u1 + d1) >> 1);
  else
    g = (4 * c - l2 - r2 - u2 - d2) / 8 + ((l1 + r1 + u1 + d1) >> 2);
  return clamp_byte(g);
}

// Red and blue at an interior pixel, from the samples and the finished green rows y - 1, y and
// y + 1.
inline void interior_red_blue(const BayerSource& s, const std::uint8_t* gm, const std::uint8_t* g0,
                              const std::uint8_t* gp, int y, int x, std::uint8_t& r,
                              std::uint8_t& b) {
  const std::uint8_t* sm = s.row(y - 1);
  const std::uint8_t* s0 = s.row(y);
  const std::uint8_t* sp = s.row(y + 1);
  const int g = g0[x];
  const auto diagonal = [&] {
    const int snw = sm[x - 1], sse = sp[x + 1], sne = sm[x + 1], ssw = sp[x - 1];
    const int gnw = gm[x - 1], gse = gp[x + 1], gne = gm[x + 1], gsw = gp[x - 1];
    const int cn = 2 * g - gnw - gse;
    const int cp = 2 * g - gne - gsw;
    const int dn = (snw > sse ? snw - sse : sse - snw) + (cn < 0 ? -cn : cn);
    const int dp = (sne > ssw ? sne - ssw : ssw - sne) + (cp < 0 ? -cp : cp);
    if (dn < dp) return clamp_byte(((snw + sse) >> 1) + (cn >> 1));
    if (dp < dn) return clamp_byte(((sne + ssw) >> 1) + (cp >> 1));
    return clamp_byte(((4 * g - gnw - gse - gne - gsw) >> 2) + ((snw + sse + sne + ssw) >> 2));
  };
  const auto vertical = [&] { return clamp_byte(((sm[x] + sp[x]) >> 1) + ((2 * g - gm[x] - gp[x]) >> 2)); };
  const auto horizontal = [&] {
    return clamp_byte(((s0[x - 1] + s0[x + 1]) >> 1) + ((2 * g - g0[x - 1] - g0[x + 1]) >> 2));
  };
  const bool even_row = (y % 2 == 0), even_col = (x % 2 == 0);
  if (even_row && even_col) {  // red site
    r = s0[x];
    b = diagonal();
  } else if (!even_row && !even_col) {  // blue site
    b = s0[x];
    r = diagonal();
  } else if (even_row) {  // green in a red row: blue above and below
    b = vertical();
    r = horizontal();
  } else {  // green in a blue row: red above and below
    r = vertical();
    b = horizontal();
  }
}

}  // namespace kelm::clear_view
