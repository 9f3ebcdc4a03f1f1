// Red and blue swapped with Highway on the widest instruction set the processor has: the stream
// does it on the library's capture thread, inside its view lock, for every frame.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "picture.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "picture.h"

HWY_BEFORE_NAMESPACE();
namespace kelm::python {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SwapRedBlue(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  const hn::ScalableTag<std::uint8_t> d;
  const std::size_t n = hn::Lanes(d);
  std::size_t x = 0;
  for (; x + n <= pixels; x += n) {
    hn::Vec<decltype(d)> b, g, r;
    hn::LoadInterleaved3(d, src + 3 * x, b, g, r);
    hn::StoreInterleaved3(r, g, b, d, dst + 3 * x);
  }
  for (; x < pixels; ++x) {  // the row's tail
    dst[3 * x] = src[3 * x + 2];
    dst[3 * x + 1] = src[3 * x + 1];
    dst[3 * x + 2] = src[3 * x];
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace kelm::python
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelm::python {

HWY_EXPORT(SwapRedBlue);

namespace {

// Stored row r of a bottom-up picture is image row height - 1 - r.
const std::uint8_t* image_row(const std::uint8_t* picture, const PictureGeometry& g, int y) {
  return picture + std::size_t(g.height - 1 - y) * g.stride();
}

}  // namespace

void copy_rows(const std::uint8_t* picture, const PictureGeometry& g, std::uint8_t* out) {
  const std::size_t row = std::size_t(g.width) * std::size_t(g.channels());
  for (int y = 0; y < g.height; ++y) std::memcpy(out + std::size_t(y) * row, image_row(picture, g, y), row);
}

void copy_colour(const std::uint8_t* picture, const PictureGeometry& g, bool rgb, std::uint8_t* out) {
  const std::size_t w = std::size_t(g.width);
  if (g.bits == 24 && !rgb) return copy_rows(picture, g, out);
  for (int y = 0; y < g.height; ++y) {
    const std::uint8_t* src = image_row(picture, g, y);
    std::uint8_t* dst = out + std::size_t(y) * w * 3;
    if (g.bits == 8) {
      for (std::size_t x = 0; x < w; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
    } else {
      HWY_DYNAMIC_DISPATCH(SwapRedBlue)(src, dst, w);
    }
  }
}

void copy_grey(const std::uint8_t* picture, const PictureGeometry& g, std::uint8_t* out) {
  if (g.bits == 8) return copy_rows(picture, g, out);
  const std::size_t w = std::size_t(g.width);
  for (int y = 0; y < g.height; ++y) {
    const std::uint8_t* src = image_row(picture, g, y);
    std::uint8_t* dst = out + std::size_t(y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      // 0.299 R + 0.587 G + 0.114 B, rounded; the weights sum to 1000.
      const unsigned b = src[3 * x], gr = src[3 * x + 1], r = src[3 * x + 2];
      dst[x] = std::uint8_t((299 * r + 587 * gr + 114 * b + 500) / 1000);
    }
  }
}

}  // namespace kelm::python
#endif  // HWY_ONCE
