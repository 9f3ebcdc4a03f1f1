#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/quick_demosaic_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "demosaic_rows.h"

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

void QuickDemosaicRow(const std::uint8_t* e, const std::uint8_t* o, int width, RowFormat format,
                      std::uint8_t* dst) {
  const hn::ScalableTag<std::int16_t> d16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  // Lane parity must follow column parity: a one-lane target leaves everything to the scalar path.
  const int n = hn::Lanes(d16) >= 2 ? static_cast<int>(hn::Lanes(d16)) : 1 << 30;
  // Pixels computed from their own window; the rest repeat the last of them.
  const int computed = width >= 3 ? width - 2 : width - 1;
  const bool grey = format == RowFormat::Grey;
  int x = 0;
  // Lane parity equals column parity because x stays even. Loads reach x + n <= W - 2.
  for (; x + n <= computed; x += n) {
    const auto e0 = hn::PromoteTo(d16, hn::LoadU(d8, e + x));
    const auto e1 = hn::PromoteTo(d16, hn::LoadU(d8, e + x + 1));
    const auto o0 = hn::PromoteTo(d16, hn::LoadU(d8, o + x));
    const auto o1 = hn::PromoteTo(d16, hn::LoadU(d8, o + x + 1));
    const auto r = hn::OddEven(e1, e0);
    const auto b = hn::OddEven(o0, o1);
    // The two greens are summed in 16 bits, so 200 and 100 give 150.
    const auto g = hn::ShiftRight<1>(hn::Add(hn::OddEven(e0, e1), hn::OddEven(o1, o0)));
    if (grey) {
      // (7 b + 3 g) / 10 for sums up to 2550: multiplying by 6554 / 65536 is exact there.
      const auto sum = hn::Add(hn::Mul(b, hn::Set(d16, 7)), hn::Mul(g, hn::Set(d16, 3)));
      hn::StoreU(hn::DemoteTo(d8, hn::MulHigh(sum, hn::Set(d16, 6554))), d8, dst + x);
    } else {
      hn::StoreInterleaved3(hn::DemoteTo(d8, b), hn::DemoteTo(d8, g), hn::DemoteTo(d8, r), d8,
                            dst + 3 * x);
    }
  }
  for (; x < computed; ++x) {
    int b, g, r;
    quick_pixel(e, o, x, b, g, r);
    if (grey) {
      dst[x] = grey_of(b, g);
    } else {
      dst[3 * x] = static_cast<std::uint8_t>(b);
      dst[3 * x + 1] = static_cast<std::uint8_t>(g);
      dst[3 * x + 2] = static_cast<std::uint8_t>(r);
    }
  }
  const int bpp = grey ? 1 : 3;
  for (x = computed; x < width; ++x)
    std::memcpy(dst + bpp * x, dst + bpp * (computed - 1), static_cast<std::size_t>(bpp));
}

}  // namespace HWY_NAMESPACE
}  // namespace kelm
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelm {

HWY_EXPORT(QuickDemosaicRow);

void quick_demosaic_row(const std::uint8_t* even_row, const std::uint8_t* odd_row, int width,
                        RowFormat format, std::uint8_t* dst) {
  HWY_DYNAMIC_DISPATCH(QuickDemosaicRow)(even_row, odd_row, width, format, dst);
}

}  // namespace kelm
#endif
