#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/clear_view_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <array>
#include <type_traits>

#include "clear_view_pixel.h"
#include "demosaic_rows.h"
#include "imaging/gamma_lookup-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kelm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// The kernels work on column pairs: a 16-bit lane holds an even column in its low byte and the
// odd column after it in its high byte, so one load gives both colour phases, split with a mask
// and a shift, and each phase computes only its own formula.
using DU = hn::ScalableTag<std::uint16_t>;
using D16 = hn::RebindToSigned<DU>;
using D8 = hn::Repartition<std::uint8_t, DU>;
using V16 = hn::Vec<D16>;

// Columns x + 2i (even) and x + 2i + 1 (odd) of a row, in lane i.
struct Pair {
  V16 even, odd;
};
HWY_INLINE Pair load_pair(const std::uint8_t* p) {
  const auto v = hn::BitCast(DU(), hn::LoadU(D8(), p));
  return {hn::BitCast(D16(), hn::And(v, hn::Set(DU(), 0xFF))), hn::BitCast(D16(), hn::ShiftRight<8>(v))};
}
// Back to bytes in column order; both halves must already be in 0..255.
HWY_INLINE hn::Vec<D8> merge_pair(V16 even, V16 odd) {
  return hn::BitCast(D8(), hn::Or(hn::BitCast(DU(), even), hn::ShiftLeft<8>(hn::BitCast(DU(), odd))));
}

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

// Calls step(x) for x = 2, 2 + n, ... as long as the n columns from x end before column W - 2,
// the last time at the x where they end at W - 3 or W - 4, overlapping the step before rather
// than leaving a long scalar tail (a column's result depends only on the inputs, so writing it
// twice is harmless). One call site, so that the step is inlined. Returns the first column left
// to do. n is even, so x stays even.
template <class Step>
HWY_INLINE int vector_columns(int w, int n, const Step& step) {
  const int final_x = (w - 2 - n) & ~1;
  if (final_x < 2) return 2;
  for (int x = 2;; x += n) {
    if (x > final_x) x = final_x;
    step(x);
    if (x == final_x) return x + n;
  }
}

// Green, not yet clamped, at red sites (trunc_quarter) or blue sites (arithmetic shift) from the
// centre sample, its row neighbours at distance 1 and 2 and its column neighbours at distance 1
// and 2. The direction is chosen before the rounding so that only one correction is divided; the
// tie's numerator 4c - l2 - r2 - u2 - d2 is the sum of the two corrections.
template <bool kTruncQuarter>
HWY_INLINE V16 site_green(V16 c, V16 l1, V16 r1, V16 l2, V16 r2, V16 u1, V16 d1, V16 u2, V16 d2) {
  const V16 c2 = hn::Add(c, c);
  const V16 ch = hn::Sub(c2, hn::Add(l2, r2));
  const V16 cv = hn::Sub(c2, hn::Add(u2, d2));
  const V16 dh = hn::Add(hn::Abs(hn::Sub(l1, r1)), hn::Abs(ch));
  const V16 dv = hn::Add(hn::Abs(hn::Sub(u1, d1)), hn::Abs(cv));
  const V16 sh = hn::Add(l1, r1), sv = hn::Add(u1, d1);
  const auto horizontal = hn::Lt(dh, dv);
  const V16 corr = hn::IfThenElse(horizontal, ch, cv);
  const V16 q = kTruncQuarter ? trunc_div4(corr) : hn::ShiftRight<2>(corr);
  const V16 g = hn::Add(q, hn::ShiftRight<1>(hn::IfThenElse(horizontal, sh, sv)));
  const V16 ge = hn::Add(trunc_div8(hn::Add(ch, cv)), hn::ShiftRight<2>(hn::Add(sh, sv)));
  return hn::IfThenElse(hn::Eq(dh, dv), ge, g);
}

// The row with its site columns (even ones, or odd ones) replaced by the clamped values.
#if HWY_TARGET == HWY_AVX3_DL
// Where vpackuswb puts column `column` of a column-pair vector pair: in each 128-bit block the
// eight even columns, then the eight odd ones.
constexpr int packed_position(int column) {
  const int pair = column / 2;
  return 16 * (pair / 8) + pair % 8 + 8 * (column % 2);
}
HWY_INLINE hn::Vec<D8> with_sites(const std::uint8_t* row, V16 sites, bool even_sites) {
  // The pack clamps; each site column then takes its byte from the pack's first half of its block.
  static constexpr auto kIndex = [] {
    std::array<std::uint8_t, 64> index{};
    for (int j = 0; j < 64; ++j) index[j] = static_cast<std::uint8_t>(packed_position(2 * (j / 2)));
    return index;
  }();
  const __mmask64 columns = even_sites ? 0x5555555555555555ull : 0xAAAAAAAAAAAAAAAAull;
  return hn::Vec<D8>{_mm512_mask_permutexvar_epi8(_mm512_loadu_si512(row), columns,
                                                  _mm512_loadu_si512(kIndex.data()),
                                                  _mm512_packus_epi16(sites.raw, sites.raw))};
}
#else
HWY_INLINE hn::Vec<D8> with_sites(const std::uint8_t* row, V16 sites, bool even_sites) {
  const Pair p = load_pair(row);
  return even_sites ? merge_pair(clamp_byte(sites), p.odd) : merge_pair(p.even, clamp_byte(sites));
}
#endif

#endif  // HWY_TARGET != HWY_SCALAR

void ClearViewGreenRow(const BayerSource& s, int y, std::uint8_t* out) {
  const int w = s.width;
  const bool interior_row = clear_view::has_interior(w, s.height) && y >= 2 && y <= s.height - 3;
  if (!interior_row) {
    for (int x = 0; x < w; ++x) out[x] = clear_view::border_green(s, y, x);
    return;
  }
  for (int x : {0, 1, w - 2, w - 1}) out[x] = clear_view::border_green(s, y, x);

  const std::uint8_t* r0 = s.row(y);
  int x = 2;  // a one-lane target holds no column pair: all scalar
#if HWY_TARGET != HWY_SCALAR
  const std::uint8_t* rm1 = s.row(y - 1);
  const std::uint8_t* rp1 = s.row(y + 1);
  const std::uint8_t* rm2 = s.row(y - 2);
  const std::uint8_t* rp2 = s.row(y + 2);
  const bool red_row = (y % 2 == 0);
  // Loads reach x + n + 1 <= W - 1.
  const auto step = [&](int x) HWY_ATTR {
    const Pair l = load_pair(r0 + x - 2), c = load_pair(r0 + x), r = load_pair(r0 + x + 2);
    const Pair u1 = load_pair(rm1 + x), d1 = load_pair(rp1 + x);
    const Pair u2 = load_pair(rm2 + x), d2 = load_pair(rp2 + x);
    // Red rows: sites at even columns, green samples at odd ones; blue rows the other way round.
    if (red_row) {
      const V16 g = site_green<true>(c.even, l.odd, c.odd, l.even, r.even, u1.even, d1.even, u2.even, d2.even);
      hn::StoreU(with_sites(r0 + x, g, true), D8(), out + x);
    } else {
      const V16 g = site_green<false>(c.odd, c.even, r.even, l.odd, r.odd, u1.odd, d1.odd, u2.odd, d2.odd);
      hn::StoreU(with_sites(r0 + x, g, false), D8(), out + x);
    }
  };
  x = vector_columns(w, 2 * static_cast<int>(hn::Lanes(DU())), step);
#endif
  for (; x <= w - 3; ++x) {
    const bool green_site = ((x + y) % 2) == 1;
    out[x] = green_site ? static_cast<std::uint8_t>(r0[x]) : clear_view::interior_green(s, y, x);
  }
}

#if HWY_TARGET != HWY_SCALAR
// Red or blue at a site of the other colour, from the diagonal samples and greens around it.
// As for green, the direction picks its pair before the halving, and the tie's green term
// 4g - gnw - gse - gne - gsw is the sum of the two corrections.
HWY_INLINE V16 diagonal(V16 g, V16 snw, V16 sne, V16 ssw, V16 sse, V16 gnw, V16 gne, V16 gsw,
                        V16 gse) {
  const V16 g2 = hn::Add(g, g);
  const V16 cn = hn::Sub(g2, hn::Add(gnw, gse));
  const V16 cp = hn::Sub(g2, hn::Add(gne, gsw));
  const V16 dn = hn::Add(hn::Abs(hn::Sub(snw, sse)), hn::Abs(cn));
  const V16 dp = hn::Add(hn::Abs(hn::Sub(sne, ssw)), hn::Abs(cp));
  const V16 sn = hn::Add(snw, sse), sp = hn::Add(sne, ssw);
  const auto negative = hn::Lt(dn, dp);
  const V16 v = hn::Add(hn::ShiftRight<1>(hn::IfThenElse(negative, sn, sp)),
                        hn::ShiftRight<1>(hn::IfThenElse(negative, cn, cp)));
  const V16 ve = hn::Add(hn::ShiftRight<2>(hn::Add(cn, cp)), hn::ShiftRight<2>(hn::Add(sn, sp)));
  return hn::IfThenElse(hn::Eq(dn, dp), ve, v);
}

// Red or blue at a green site from the two samples on one axis and the greens beside it there.
HWY_INLINE V16 along_axis(V16 g, V16 s1, V16 s2, V16 g1, V16 g2) {
  return hn::Add(hn::ShiftRight<1>(hn::Add(s1, s2)),
                 hn::ShiftRight<2>(hn::Sub(hn::Sub(hn::Add(g, g), g1), g2)));
}
// diagonal and along_axis leave the clamp to the caller, which may get it from a saturating pack.

#if HWY_TARGET == HWY_AVX3_DL
// Blue, green, red triples from three 64-byte vectors in one permute of two tables plus one masked
// permute of the third per output vector, instead of the byte shuffles and block moves of
// StoreInterleaved3. Blue and red come packed by vpackuswb (the pack's saturation is the clamp):
// in each 128-bit block the eight even columns, then the eight odd ones; green is in column order.
// Highway of this generation has no byte-wise two-table permute, hence the intrinsics.
struct TripleIndex {
  std::uint8_t index[3][64];
  std::uint64_t red[3];
};
constexpr TripleIndex make_triple_index() {
  TripleIndex t{};
  for (int o = 0; o < 192; ++o) {
    const int column = o / 3, channel = o % 3;
    // Bit 6 picks green over blue in the two-table permute; red lanes use the low six bits only.
    t.index[o / 64][o % 64] = static_cast<std::uint8_t>(channel == 1 ? 64 + column : packed_position(column));
    if (channel == 2) t.red[o / 64] |= std::uint64_t{1} << (o % 64);
  }
  return t;
}
constexpr TripleIndex kTripleIndex = make_triple_index();

class TripleStore {
 public:
  TripleStore()
      : i0_(_mm512_loadu_si512(kTripleIndex.index[0])), i1_(_mm512_loadu_si512(kTripleIndex.index[1])),
        i2_(_mm512_loadu_si512(kTripleIndex.index[2])) {}
  static __m512i pack(V16 even, V16 odd) { return _mm512_packus_epi16(even.raw, odd.raw); }
  void operator()(__m512i packed_b, __m512i g, __m512i packed_r, std::uint8_t* dst) const {
    const auto out = [&](__m512i idx, std::uint64_t red) {
      return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(packed_b, idx, g), red, idx, packed_r);
    };
    _mm512_storeu_si512(dst, out(i0_, kTripleIndex.red[0]));
    _mm512_storeu_si512(dst + 64, out(i1_, kTripleIndex.red[1]));
    _mm512_storeu_si512(dst + 128, out(i2_, kTripleIndex.red[2]));
  }

 private:
  __m512i i0_, i1_, i2_;
};
#endif

// (7 b + 3 g) / 10 for sums up to 2550: multiplying by 6554 / 65536 is exact there.
HWY_INLINE V16 grey_vec(V16 b, V16 g) {
  const D16 d;
  return hn::MulHigh(hn::Add(hn::Mul(b, hn::Set(d, 7)), hn::Mul(g, hn::Set(d, 3))), hn::Set(d, 6554));
}

#endif  // HWY_TARGET != HWY_SCALAR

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
                  const std::uint8_t* gp, int y, RowFormat format, const std::uint8_t* gamma,
                  std::uint8_t* dst) {
  const int w = s.width;
  const int bpp = format == RowFormat::Grey ? 1 : 3;
  // Where whole vectors can be looked up, gamma goes with each store; elsewhere over the row at
  // the end, while it is still in the L1 cache.
  const bool fused = HWY_TARGET == HWY_AVX3_DL && gamma != nullptr;
  const auto put_pixel = [&](int x, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    put(format, dst, x, b, g, r);
    if (fused)
      for (int i = bpp * x; i < bpp * (x + 1); ++i) dst[i] = gamma[dst[i]];
  };
  // Columns W - 2 and W - 1 repeat W - 3, so they are not computed.
  const int last = w >= 3 ? w - 3 : w - 1;
  const bool interior_row = clear_view::has_interior(w, s.height) && y >= 2 && y <= s.height - 3;
  // Column `from` by the scalar rules, written at column `to`.
  const auto scalar_pixel = [&](int from, int to) {
    std::uint8_t r, b;
    if (interior_row && from >= 2 && from <= w - 3)
      clear_view::interior_red_blue(s, gm, g0, gp, y, from, r, b);
    else
      clear_view::border_red_blue(s, y, from, r, b);
    put_pixel(to, b, g0[from], r);
  };
  if (!interior_row) {
    for (int x = 0; x <= last; ++x) scalar_pixel(x, x);
  } else {
    scalar_pixel(0, 0);
    scalar_pixel(1, 1);
    int x = 2;  // a one-lane target holds no column pair: all scalar
#if HWY_TARGET != HWY_SCALAR
    const std::uint8_t* sm = s.row(y - 1);
    const std::uint8_t* s0 = s.row(y);
    const std::uint8_t* sp = s.row(y + 1);
    const bool red_row = (y % 2 == 0);
    const bool grey = format == RowFormat::Grey;
#if HWY_TARGET == HWY_AVX3_DL
    static constexpr std::uint8_t kNoTable[256] = {};
    const GammaLookup lookup(fused ? gamma : kNoTable);
    const auto finish = [&](hn::Vec<D8> v) HWY_ATTR { return fused ? lookup(v) : v; };
#else
    const auto finish = [](hn::Vec<D8> v) HWY_ATTR { return v; };
#endif
#if HWY_TARGET == HWY_AVX3_DL
    const TripleStore triples;
    const bool packed = !grey;
#else
    const bool packed = false;
#endif
    const auto settle = [&](V16 v) HWY_ATTR { return packed ? v : clamp_byte(v); };
    // Loads reach x + n + 1 <= W - 1.
    // Instantiated per row parity: each loads only the column pairs it reads, with no branch.
    const auto step = [&](int x, auto red) HWY_ATTR {
      constexpr bool kRed = decltype(red)::value;
      // The diagonals of a site reach to the left in red rows and to the right in blue rows;
      // the row averages at green sites the other way.
      constexpr int kDiag = kRed ? -2 : 2;
      const Pair g = load_pair(g0 + x), ga = load_pair(g0 + x - kDiag), c = load_pair(s0 + x);
      const Pair ca = load_pair(s0 + x - kDiag);
      const Pair gn = load_pair(gm + x), gnd = load_pair(gm + x + kDiag);
      const Pair gs = load_pair(gp + x), gsd = load_pair(gp + x + kDiag);
      const Pair sn = load_pair(sm + x), snd = load_pair(sm + x + kDiag);
      const Pair ss = load_pair(sp + x), ssd = load_pair(sp + x + kDiag);
      V16 b_even, r_even, b_odd, r_odd;
      if constexpr (kRed) {
        // Even columns: red sites, blue from the diagonals. Odd columns: greens with blue above
        // and below, red at the sides.
        r_even = c.even;
        b_even = settle(diagonal(g.even, snd.odd, sn.odd, ssd.odd, ss.odd, gnd.odd, gn.odd, gsd.odd, gs.odd));
        b_odd = settle(along_axis(g.odd, sn.odd, ss.odd, gn.odd, gs.odd));
        r_odd = settle(along_axis(g.odd, c.even, ca.even, g.even, ga.even));
      } else {
        // Even columns: greens with red above and below, blue at the sides. Odd columns: blue
        // sites, red from the diagonals.
        r_even = settle(along_axis(g.even, sn.even, ss.even, gn.even, gs.even));
        b_even = settle(along_axis(g.even, ca.odd, c.odd, ga.odd, g.odd));
        b_odd = c.odd;
        r_odd = settle(diagonal(g.odd, sn.even, snd.even, ss.even, ssd.even, gn.even, gnd.even, gs.even, gsd.even));
      }
      if (grey) {
        hn::StoreU(finish(merge_pair(grey_vec(b_even, g.even), grey_vec(b_odd, g.odd))), D8(), dst + x);
      } else {
#if HWY_TARGET == HWY_AVX3_DL
        const auto lane_bytes = [&](__m512i v) HWY_ATTR { return finish(hn::Vec<D8>{v}).raw; };
        triples(lane_bytes(TripleStore::pack(b_even, b_odd)), lane_bytes(_mm512_loadu_si512(g0 + x)),
                lane_bytes(TripleStore::pack(r_even, r_odd)), dst + 3 * x);
        return;
#endif
        hn::StoreInterleaved3(finish(merge_pair(b_even, b_odd)), finish(merge_pair(g.even, g.odd)),
                              finish(merge_pair(r_even, r_odd)), D8(), dst + 3 * x);
      }
    };
    const int n = 2 * static_cast<int>(hn::Lanes(DU()));
    if (red_row)
      x = vector_columns(w, n, [&](int x) HWY_ATTR { step(x, std::true_type{}); });
    else
      x = vector_columns(w, n, [&](int x) HWY_ATTR { step(x, std::false_type{}); });
#endif
    for (; x <= last; ++x) scalar_pixel(x, x);
  }
  // The fill is computed again rather than read back from the row: a byte load from a vector
  // store still in flight waits for that store to reach the cache, once per row.
  for (int x = last + 1; x < w; ++x) scalar_pixel(last, x);
  if (gamma != nullptr && !fused) GammaBytes(dst, dst, static_cast<std::size_t>(bpp) * w, gamma);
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
                    RowFormat format, const std::uint8_t* gamma, std::uint8_t* dst) {
  HWY_DYNAMIC_DISPATCH(ClearViewRow)(src, green_above, green, green_below, y, format, gamma, dst);
}

}  // namespace kelm
#endif
