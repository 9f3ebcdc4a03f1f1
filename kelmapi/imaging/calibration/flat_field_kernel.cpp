#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "flat_field_kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "flat_field.h"
#include "flat_field_kernel.h"

HWY_BEFORE_NAMESPACE();
namespace kelm {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void AddOffsetsSaturated(const std::int8_t* offsets, std::uint8_t* raw, std::size_t n) {
  const hn::ScalableTag<std::uint8_t> du;
  const hn::RebindToSigned<decltype(du)> di;
  const std::size_t lanes = hn::Lanes(du);
  // Flipping the top bit maps 0..255 onto -128..127, where a signed saturating add clamps at
  // exactly the unsigned limits.
  const auto bias = hn::Set(du, 0x80);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto sample = hn::BitCast(di, hn::Xor(hn::LoadU(du, raw + i), bias));
    const auto sum = hn::SaturatedAdd(sample, hn::LoadU(di, offsets + i));
    hn::StoreU(hn::Xor(hn::BitCast(du, sum), bias), du, raw + i);
  }
  apply_flat_field_scalar(offsets + i, raw + i, n - i);
}

}  // namespace HWY_NAMESPACE
}  // namespace kelm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelm {

HWY_EXPORT(AddOffsetsSaturated);

void add_offsets_saturated(const std::int8_t* offsets, std::uint8_t* raw, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(AddOffsetsSaturated)(offsets, raw, n);
}

}  // namespace kelm
#endif
