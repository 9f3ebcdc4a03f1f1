// The gamma table lookup over vectors, for each instruction set the including kernel is compiled
// for (Highway's per-target include guard): the kernels that can look up whole output vectors
// use it before their store, everything else through apply_gamma.
#if defined(KELM_IMAGING_GAMMA_LOOKUP_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KELM_IMAGING_GAMMA_LOOKUP_INL_H_
#undef KELM_IMAGING_GAMMA_LOOKUP_INL_H_
#else
#define KELM_IMAGING_GAMMA_LOOKUP_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace kelm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_AVX3_DL
// vpermb looks up 64 bytes in a 64-entry table by their low six bits; bit 6 picks the table of
// a pair, bit 7 the pair. Four single-table permutes measured faster here than two two-table
// ones (vpermi2b). Highway of this generation has no byte-wise permute, hence the intrinsics.
class GammaLookup {
 public:
  explicit GammaLookup(const std::uint8_t* table)
      : t0_(_mm512_loadu_si512(table)), t1_(_mm512_loadu_si512(table + 64)),
        t2_(_mm512_loadu_si512(table + 128)), t3_(_mm512_loadu_si512(table + 192)),
        bit6_(_mm512_set1_epi8(0x40)) {}
  __m512i operator()(__m512i v) const {
    const __mmask64 second = _mm512_test_epi8_mask(v, bit6_), upper = _mm512_movepi8_mask(v);
    const __m512i lower_pair = _mm512_mask_permutexvar_epi8(_mm512_permutexvar_epi8(v, t0_), second, v, t1_);
    const __m512i upper_pair = _mm512_mask_permutexvar_epi8(_mm512_permutexvar_epi8(v, t2_), second, v, t3_);
    return _mm512_mask_blend_epi8(upper, lower_pair, upper_pair);
  }
  hn::Vec512<std::uint8_t> operator()(hn::Vec512<std::uint8_t> v) const {
    return hn::Vec512<std::uint8_t>{(*this)(v.raw)};
  }

 private:
  __m512i t0_, t1_, t2_, t3_, bit6_;
};
#endif

// out[i] = table[in[i]] for i < n; in == out allowed.
HWY_INLINE void GammaBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                           const std::uint8_t* table) {
  std::size_t i = 0;
#if HWY_TARGET == HWY_AVX3_DL
  const GammaLookup lookup(table);
  for (; i + 64 <= n; i += 64) _mm512_storeu_si512(out + i, lookup(_mm512_loadu_si512(in + i)));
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

#endif  // per-target include guard
