#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/gamma_table.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cmath>

#include "gamma_table.h"

HWY_BEFORE_NAMESPACE();
namespace kelm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void ApplyGamma(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* table) {
  std::size_t i = 0;
#if HWY_TARGET == HWY_AVX3_DL
  // vpermb looks up 64 bytes in a 64-entry table by their low six bits; bit 6 picks the table of
  // a pair, bit 7 the pair. Four single-table permutes measured faster here than two two-table
  // ones (vpermi2b). Highway of this generation has no byte-wise permute, hence the intrinsics.
  const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
  const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
  const __m512i bit6 = _mm512_set1_epi8(0x40);
  for (; i + 64 <= n; i += 64) {
    const __m512i v = _mm512_loadu_si512(in + i);
    const __mmask64 second = _mm512_test_epi8_mask(v, bit6), upper = _mm512_movepi8_mask(v);
    const __m512i lower_pair = _mm512_mask_permutexvar_epi8(_mm512_permutexvar_epi8(v, t0), second, v, t1);
    const __m512i upper_pair = _mm512_mask_permutexvar_epi8(_mm512_permutexvar_epi8(v, t2), second, v, t3);
    _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(upper, lower_pair, upper_pair));
  }
#elif HWY_TARGET != HWY_SCALAR
  // Sixteen 16-entry pieces, each repeated in every 128-bit block for the in-block byte shuffle.
  // For piece k, w = v - 16k (wrapping) lies in 0..15 exactly when v is in that piece; adding
  // 0x70 with saturation leaves those as 0x70..0x7f (low nibble = index) and sets bit 7 for all
  // others, which the lookup turns into 0.
  const hn::ScalableTag<std::uint8_t> d;
  const std::size_t lanes = hn::Lanes(d);
  using V = hn::Vec<decltype(d)>;
  V pieces[16];
  for (int k = 0; k < 16; ++k) pieces[k] = hn::LoadDup128(d, table + 16 * k);
  const V bias = hn::Set(d, 0x70), step = hn::Set(d, 16);
  for (; i + lanes <= n; i += lanes) {
    V w = hn::LoadU(d, in + i);
    V looked_up = hn::Zero(d);
    for (int k = 0; k < 16; ++k) {
      looked_up = hn::Or(looked_up, hn::TableLookupBytesOr0(pieces[k], hn::SaturatedAdd(w, bias)));
      w = hn::Sub(w, step);
    }
    hn::StoreU(looked_up, d, out + i);
  }
#endif
  for (; i < n; ++i) out[i] = table[in[i]];
}

}  // namespace HWY_NAMESPACE
}  // namespace kelm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelm {

GammaTable build_gamma_table(float gamma) {
  // Written as a negated comparison so that NaN falls back to 1.0 as well.
  const long double g = !(gamma > 0.0f) ? 1.0L : static_cast<long double>(gamma);
  GammaTable table{};
  for (int k = 0; k < 256; ++k) {
    long double x = std::pow((k + 1) * 0.00390625L, g) * 255.0L + 0.5L;
    if (x > 255.0L) x = 255.0L;
    if (x < 0.0L) x = 0.0L;
    table[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(x);
  }
  return table;
}

HWY_EXPORT(ApplyGamma);

void apply_gamma(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const GammaTable& table) {
  HWY_DYNAMIC_DISPATCH(ApplyGamma)(in, out, n, table.data());
}

}  // namespace kelm
#endif
