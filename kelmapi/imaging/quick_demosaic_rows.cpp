#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/quick_demosaic_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "demosaic_rows.h"
#include "imaging/gamma_lookup-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kelm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Pixel x of the window pair; also the tail of the vector loop.
inline void quick_pixel(const std::uint8_t* e, const std::uint8_t* o, int x, int& b, int& g, int& r) {
  if (x % 2 == 0) {
    r = e[x];
    g = (e[x + 1] + o[x]) >> 1;
    b = o[x + 1];
  } else {
    r = e[x + 1];
    g = (e[x] + o[x + 1]) >> 1;
    b = o[x];
  }
}

#if HWY_TARGET == HWY_AVX3_DL
// For 64 pixels from column x (even): red and blue straight from the rows, green computed. A byte
// blend puts the even columns of e (red) and the odd columns of o (blue) in one vector, which is
// every red and blue these pixels use but the last red, e[x + 64]; gamma then takes two lookups
// per 64 pixels instead of three, and one two-table permute per output vector places blue,
// green and red. Highway of this generation has no byte-wise two-table permute, hence the
// intrinsics.
struct QuickTripleIndex {
  std::uint8_t index[3][64];
};
constexpr QuickTripleIndex make_quick_triple_index() {
  QuickTripleIndex t{};
  for (int out = 0; out < 192; ++out) {
    const int pixel = out / 3, channel = out % 3;
    // Indexes 64 and up pick green; pixel 63's red (64) is put in afterwards.
    const int blue = pixel | 1, green = 64 + pixel, red = pixel + (pixel & 1);
    t.index[out / 64][out % 64] = static_cast<std::uint8_t>(channel == 0 ? blue : (channel == 1 ? green : red));
  }
  return t;
}
constexpr QuickTripleIndex kQuickTripleIndex = make_quick_triple_index();
#endif

void QuickDemosaicRow(const std::uint8_t* e, const std::uint8_t* o, int width, RowFormat format,
                      const std::uint8_t* gamma, std::uint8_t* dst) {
  // Pixels computed from their own window; the rest repeat the last of them.
  const int computed = width >= 3 ? width - 2 : width - 1;
  const bool grey = format == RowFormat::Grey;
  const int bpp = grey ? 1 : 3;
  // Where whole vectors can be looked up, gamma goes with each store; elsewhere over the row at
  // the end, while it is still in the L1 cache.
  const bool fused = HWY_TARGET == HWY_AVX3_DL && gamma != nullptr;
  int x = 0;
#if HWY_TARGET != HWY_SCALAR
  // A 16-bit lane holds columns x + 2i (low byte) and x + 2i + 1 (high byte), so one load gives
  // both colour phases, split with a mask and a shift.
  const hn::ScalableTag<std::uint16_t> du;
  const hn::RebindToSigned<decltype(du)> d16;
  const hn::Repartition<std::uint8_t, decltype(du)> d8;
  using V8 = hn::Vec<decltype(d8)>;
  using V16 = hn::Vec<decltype(d16)>;
  const auto split = [&](const std::uint8_t* p, V16& even, V16& odd) HWY_ATTR {
    const auto v = hn::BitCast(du, hn::LoadU(d8, p));
    even = hn::BitCast(d16, hn::And(v, hn::Set(du, 0xFF)));
    odd = hn::BitCast(d16, hn::ShiftRight<8>(v));
  };
  const auto merge = [&](V16 even, V16 odd) HWY_ATTR {
    return hn::BitCast(d8, hn::Or(hn::BitCast(du, even), hn::ShiftLeft<8>(hn::BitCast(du, odd))));
  };
#if HWY_TARGET == HWY_AVX3_DL
  static constexpr std::uint8_t kNoTable[256] = {};
  const GammaLookup lookup(fused ? gamma : kNoTable);
  const auto finish = [&](V8 v) HWY_ATTR { return fused ? lookup(v) : v; };
#else
  const auto finish = [](V8 v) HWY_ATTR { return v; };
#endif
  // Loads reach x + n + 1 <= W - 1. Pixel x (even) takes red e[x], blue o[x + 1]; pixel x + 1
  // red e[x + 2], the same blue; each averages the two greens of its own window, summed in 16
  // bits so that 200 and 100 give 150.
  const auto step = [&](int x) HWY_ATTR {
    V16 e0, e1, e2, unused, o0, o1, o2;
    split(e + x, e0, e1);
    split(e + x + 2, e2, unused);
    split(o + x, o0, o1);
    split(o + x + 2, o2, unused);
    const V16 g_even = hn::ShiftRight<1>(hn::Add(e1, o0));
    const V16 g_odd = hn::ShiftRight<1>(hn::Add(e1, o2));
    if (grey) {
      // (7 b + 3 g) / 10 for sums up to 2550: multiplying by 6554 / 65536 is exact there.
      const auto grey_of_vec = [&](V16 b, V16 g) HWY_ATTR {
        return hn::MulHigh(hn::Add(hn::Mul(b, hn::Set(d16, 7)), hn::Mul(g, hn::Set(d16, 3))),
                           hn::Set(d16, 6554));
      };
      hn::StoreU(finish(merge(grey_of_vec(o1, g_even), grey_of_vec(o1, g_odd))), d8, dst + x);
    } else {
      hn::StoreInterleaved3(finish(merge(o1, o1)), finish(merge(g_even, g_odd)),
                            finish(merge(e0, e2)), d8, dst + 3 * x);
    }
  };
#if HWY_TARGET == HWY_AVX3_DL
  const __m512i i0 = _mm512_loadu_si512(kQuickTripleIndex.index[0]);
  const __m512i i1 = _mm512_loadu_si512(kQuickTripleIndex.index[1]);
  const __m512i i2 = _mm512_loadu_si512(kQuickTripleIndex.index[2]);
  const auto step_triples = [&](int x) HWY_ATTR {
    V16 e1, o0, o2, unused;
    split(e + x, unused, e1);
    split(o + x, o0, unused);
    split(o + x + 2, o2, unused);
    const V8 green = finish(merge(hn::ShiftRight<1>(hn::Add(e1, o0)), hn::ShiftRight<1>(hn::Add(e1, o2))));
    const V8 red_blue = finish(V8{_mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, _mm512_loadu_si512(e + x),
                                                         _mm512_loadu_si512(o + x))});
    const std::uint8_t last_red = fused ? gamma[e[x + 64]] : e[x + 64];
    _mm512_storeu_si512(dst + 3 * x, _mm512_permutex2var_epi8(red_blue.raw, i0, green.raw));
    _mm512_storeu_si512(dst + 3 * x + 64, _mm512_permutex2var_epi8(red_blue.raw, i1, green.raw));
    _mm512_storeu_si512(dst + 3 * x + 128,
                        _mm512_mask_set1_epi8(_mm512_permutex2var_epi8(red_blue.raw, i2, green.raw),
                                              1ull << 63, static_cast<char>(last_red)));
  };
#endif
  // The last vector overlaps the one before rather than leaving a long scalar tail.
  const int n = 2 * static_cast<int>(hn::Lanes(du));
  const int final_x = (computed - n) & ~1;
  if (final_x >= 0) {
    for (;; x += n) {
      if (x > final_x) x = final_x;
#if HWY_TARGET == HWY_AVX3_DL
      if (grey)
        step(x);
      else
        step_triples(x);
#else
      step(x);
#endif
      if (x == final_x) break;
    }
    x += n;
  }
#endif
  const auto put_pixel = [&](int from, int to) {
    int b, g, r;
    quick_pixel(e, o, from, b, g, r);
    if (grey) {
      dst[to] = grey_of(b, g);
    } else {
      dst[3 * to] = static_cast<std::uint8_t>(b);
      dst[3 * to + 1] = static_cast<std::uint8_t>(g);
      dst[3 * to + 2] = static_cast<std::uint8_t>(r);
    }
    if (fused)
      for (int i = bpp * to; i < bpp * (to + 1); ++i) dst[i] = gamma[dst[i]];
  };
  for (; x < computed; ++x) put_pixel(x, x);
  // The repeats are computed again rather than read back from the row: a byte load from a vector
  // store still in flight waits for that store to reach the cache, once per row.
  for (x = computed; x < width; ++x) put_pixel(computed - 1, x);
  if (gamma != nullptr && !fused) GammaBytes(dst, dst, static_cast<std::size_t>(bpp) * width, gamma);
}

}  // namespace HWY_NAMESPACE
}  // namespace kelm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelm {

HWY_EXPORT(QuickDemosaicRow);

void quick_demosaic_row(const std::uint8_t* even_row, const std::uint8_t* odd_row, int width,
                        RowFormat format, const std::uint8_t* gamma, std::uint8_t* dst) {
  HWY_DYNAMIC_DISPATCH(QuickDemosaicRow)(even_row, odd_row, width, format, gamma, dst);
}

}  // namespace kelm
#endif
