#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/clear_view_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "clear_view_pixel.h"
#include "demosaic_rows.h"

HWY_BEFORE_NAMESPACE();
namespace kelm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D16 = hn::ScalableTag<std::int16_t>;
using D8 = hn::Rebind<std::uint8_t, D16>;
using V16 = hn::Vec<D16>;

HWY_INLINE V16 load(const std::uint8_t* p) { return hn::PromoteTo(D16(), hn::LoadU(D8(), p)); }

// Division by 4 and 8 rounding toward zero: bias negative values before the arithmetic shift.
HWY_INLINE V16 trunc_div4(V16 v) {
  return hn::ShiftRight<2>(hn::Add(v, hn::And(hn::ShiftRight<15>(v), hn::Set(D16(), 3))));
}
HWY_INLINE V16 trunc_div8(V16 v) {
  return hn::ShiftRight<3>(hn::Add(v, hn::And(hn::ShiftRight<15>(v), hn::Set(D16(), 7))));
}
HWY_INLINE V16 clamp_byte(V16 v) {
  return hn::Min(hn::Max(v, hn::Zero(D16())), hn::Set(D16(), 255));
}

void ClearViewGreenRow(const BayerSource& s, int y, std::uint8_t* out) {
  const int w = s.width;
  const bool interior_row = clear_view::has_interior(w, s.height) && y >= 2 && y <= s.height - 3;
  if (!interior_row) {
    for (int x = 0; x < w; ++x) out[x] = clear_view::border_green(s, y, x);
    return;
  }
  for (int x : {0, 1, w - 2, w - 1}) out[x] = clear_view::border_green(s, y, x);

  const D16 d16;
  const D8 d8;
  // Lane parity must follow column parity: a one-lane target leaves everything to the scalar path.
  const int n = hn::Lanes(d16) >= 2 ? static_cast<int>(hn::Lanes(d16)) : 1 << 30;
  const std::uint8_t* r0 = s.row(y);
  const std::uint8_t* rm1 = s.row(y - 1);
  const std::uint8_t* rp1 = s.row(y + 1);
  const std::uint8_t* rm2 = s.row(y - 2);
  const std::uint8_t* rp2 = s.row(y + 2);
  const bool red_row = (y % 2 == 0);
  int x = 2;
  // Lane parity equals column parity (x stays even); loads reach x + n + 1 <= W - 1.
  for (; x + n <= w - 2; x += n) {
    const V16 c = load(r0 + x);
    const V16 l1 = load(r0 + x - 1), r1 = load(r0 + x + 1);
    const V16 l2 = load(r0 + x - 2), r2 = load(r0 + x + 2);
    const V16 u1 = load(rm1 + x), d1 = load(rp1 + x);
    const V16 u2 = load(rm2 + x), d2 = load(rp2 + x);
    const V16 c2 = hn::Add(c, c);
    const V16 ch = hn::Sub(hn::Sub(c2, l2), r2);
    const V16 cv = hn::Sub(hn::Sub(c2, u2), d2);
    const V16 dh = hn::Add(hn::Abs(hn::Sub(l1, r1)), hn::Abs(ch));
    const V16 dv = hn::Add(hn::Abs(hn::Sub(u1, d1)), hn::Abs(cv));
    const V16 qh = red_row ? trunc_div4(ch) : hn::ShiftRight<2>(ch);
    const V16 qv = red_row ? trunc_div4(cv) : hn::ShiftRight<2>(cv);
    const V16 gh = hn::Add(qh, hn::ShiftRight<1>(hn::Add(l1, r1)));
    const V16 gv = hn::Add(qv, hn::ShiftRight<1>(hn::Add(u1, d1)));
    const V16 ge = hn::Add(trunc_div8(hn::Sub(hn::Add(c2, c2), hn::Add(hn::Add(l2, r2), hn::Add(u2, d2)))),
                           hn::ShiftRight<2>(hn::Add(hn::Add(l1, r1), hn::Add(u1, d1))));
    const V16 g = hn::IfThenElse(hn::Lt(dh, dv), gh, hn::IfThenElse(hn::Lt(dv, dh), gv, ge));
    // Red rows: sites at even columns, green samples at odd ones; blue rows the other way round.
    const V16 res = red_row ? hn::OddEven(c, g) : hn::OddEven(g, c);
    hn::StoreU(hn::DemoteTo(d8, res), d8, out + x);
  }
  for (; x <= w - 3; ++x) {
    const bool green_site = ((x + y) % 2) == 1;
    out[x] = green_site ? static_cast<std::uint8_t>(r0[x]) : clear_view::interior_green(s, y, x);
  }
}

HWY_INLINE void put(RowFormat format, std::uint8_t* dst, int x, std::uint8_t b, std::uint8_t g,
                    std::uint8_t r) {
  if (format == RowFormat::Grey) {
    dst[x] = grey_of(b, g);
  } else {
    dst[3 * x] = b;
    dst[3 * x + 1] = g;
    dst[3 * x + 2] = r;
  }
}

void ClearViewRow(const BayerSource& s, const std::uint8_t* gm, const std::uint8_t* g0,
                  const std::uint8_t* gp, int y, RowFormat format, std::uint8_t* dst) {
  const int w = s.width;
  const auto border = [&](int x) {
    std::uint8_t r, b;
    clear_view::border_red_blue(s, y, x, r, b);
    put(format, dst, x, b, g0[x], r);
  };
  // Columns W - 2 and W - 1 are filled from W - 3 below, so they are not computed.
  const int last = w >= 3 ? w - 3 : w - 1;
  const bool interior_row = clear_view::has_interior(w, s.height) && y >= 2 && y <= s.height - 3;
  if (!interior_row) {
    for (int x = 0; x <= last; ++x) border(x);
  } else {
    border(0);
    border(1);
    const D16 d16;
    const D8 d8;
    // Lane parity must follow column parity: a one-lane target leaves everything to the scalar path.
  const int n = hn::Lanes(d16) >= 2 ? static_cast<int>(hn::Lanes(d16)) : 1 << 30;
    const std::uint8_t* sm = s.row(y - 1);
    const std::uint8_t* s0 = s.row(y);
    const std::uint8_t* sp = s.row(y + 1);
    const bool red_row = (y % 2 == 0);
    int x = 2;
    // Loads reach x + n <= W - 2.
    for (; x + n <= w - 2; x += n) {
      const V16 g = load(g0 + x), g2 = hn::Add(g, g);
      const V16 gnw = load(gm + x - 1), gne = load(gm + x + 1), gn = load(gm + x);
      const V16 gsw = load(gp + x - 1), gse = load(gp + x + 1), gs = load(gp + x);
      const V16 gw = load(g0 + x - 1), ge = load(g0 + x + 1);
      const V16 snw = load(sm + x - 1), sne = load(sm + x + 1), sn = load(sm + x);
      const V16 ssw = load(sp + x - 1), sse = load(sp + x + 1), ss = load(sp + x);
      const V16 sw = load(s0 + x - 1), se = load(s0 + x + 1), c = load(s0 + x);

      const V16 cn = hn::Sub(hn::Sub(g2, gnw), gse);
      const V16 cp = hn::Sub(hn::Sub(g2, gne), gsw);
      const V16 dn = hn::Add(hn::Abs(hn::Sub(snw, sse)), hn::Abs(cn));
      const V16 dp = hn::Add(hn::Abs(hn::Sub(sne, ssw)), hn::Abs(cp));
      const V16 vn = hn::Add(hn::ShiftRight<1>(hn::Add(snw, sse)), hn::ShiftRight<1>(cn));
      const V16 vp = hn::Add(hn::ShiftRight<1>(hn::Add(sne, ssw)), hn::ShiftRight<1>(cp));
      const V16 ve = hn::Add(
          hn::ShiftRight<2>(hn::Sub(hn::Add(g2, g2), hn::Add(hn::Add(gnw, gse), hn::Add(gne, gsw)))),
          hn::ShiftRight<2>(hn::Add(hn::Add(snw, sse), hn::Add(sne, ssw))));
      const V16 diag = clamp_byte(hn::IfThenElse(hn::Lt(dn, dp), vn, hn::IfThenElse(hn::Lt(dp, dn), vp, ve)));
      const V16 vert = clamp_byte(hn::Add(hn::ShiftRight<1>(hn::Add(sn, ss)),
                                          hn::ShiftRight<2>(hn::Sub(hn::Sub(g2, gn), gs))));
      const V16 horiz = clamp_byte(hn::Add(hn::ShiftRight<1>(hn::Add(sw, se)),
                                           hn::ShiftRight<2>(hn::Sub(hn::Sub(g2, gw), ge))));
      // Red row: red sites at even columns (blue from the diagonals), greens at odd columns (blue
      // from above and below, red from the sides). Blue row: the mirror image.
      const V16 r = red_row ? hn::OddEven(horiz, c) : hn::OddEven(diag, vert);
      const V16 b = red_row ? hn::OddEven(vert, diag) : hn::OddEven(c, horiz);
      if (format == RowFormat::Grey) {
        const V16 sum = hn::Add(hn::Mul(b, hn::Set(d16, 7)), hn::Mul(g, hn::Set(d16, 3)));
        hn::StoreU(hn::DemoteTo(d8, hn::MulHigh(sum, hn::Set(d16, 6554))), d8, dst + x);
      } else {
        hn::StoreInterleaved3(hn::DemoteTo(d8, b), hn::DemoteTo(d8, g), hn::DemoteTo(d8, r), d8,
                              dst + 3 * x);
      }
    }
    for (; x <= last; ++x) {
      std::uint8_t r, b;
      clear_view::interior_red_blue(s, gm, g0, gp, y, x, r, b);
      put(format, dst, x, b, g0[x], r);
    }
  }
  const int bpp = format == RowFormat::Grey ? 1 : 3;
  for (int x = last + 1; x < w; ++x)
    std::memcpy(dst + bpp * x, dst + bpp * last, static_cast<std::size_t>(bpp));
}

}  // namespace HWY_NAMESPACE
}  // namespace kelm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelm {

HWY_EXPORT(ClearViewGreenRow);
HWY_EXPORT(ClearViewRow);

void clear_view_green_row(const BayerSource& src, int y, std::uint8_t* green_row) {
  HWY_DYNAMIC_DISPATCH(ClearViewGreenRow)(src, y, green_row);
}

void clear_view_row(const BayerSource& src, const std::uint8_t* green_above,
                    const std::uint8_t* green, const std::uint8_t* green_below, int y,
                    RowFormat format, std::uint8_t* dst) {
  HWY_DYNAMIC_DISPATCH(ClearViewRow)(src, green_above, green, green_below, y, format, dst);
}

}  // namespace kelm
#endif
