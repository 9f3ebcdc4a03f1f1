/*
 * Builds a 256-entry gamma table and applies it to byte arrays. foreach_target includes this file
 * again once per instruction set, so ApplyGamma is compiled for each one. apply_gamma then picks,
 * at run time, the best version the CPU supports.
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/gamma_table.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cmath>

#include "gamma_table.h"
#include "imaging/gamma_lookup-inl.h"

HWY_BEFORE_NAMESPACE();
namespace kelm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void ApplyGamma(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const std::uint8_t* table) {
  GammaBytes(in, out, n, table);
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
    // Entry k uses (k + 1) / 256, so the top entry is exactly 1.0. With gamma 2, k = 127 gives
    // 0.25 * 255 + 0.5 = 64.25, which is stored as 64.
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
