/*
 * Makes two passes over the reference. The first sums each Bayer channel's samples at or above
 * that channel's floor and counts those below, giving per-channel means. The second stores each
 * sample's clamped difference from its channel mean. Applying the field adds the stored offsets to
 * a raw frame through the vectorised kernel.
 */
#include "flat_field.h"

#include <algorithm>
#include <new>

#include "flat_field_kernel.h"

namespace kelm {

namespace {

enum Site { kRed, kGreen, kBlue };
// RGGB: even row and even column is red, odd row and odd column is blue, and the other two sites
// are green.
Site site_of(int y, int x) {
  if ((y & 1) == 0 && (x & 1) == 0) return kRed;
  if ((y & 1) == 1 && (x & 1) == 1) return kBlue;
  return kGreen;
}

std::uint8_t floor_of(Site s) { return s == kGreen ? kGreenFloor : kRedBlueFloor; }

std::uint8_t saturate_add(std::uint8_t sample, std::int8_t offset) {
  return std::uint8_t(std::clamp(int(sample) + int(offset), 0, 255));
}

}  // namespace

std::unique_ptr<FlatField> compute_flat_field(const CalibrationImage& reference) {
  auto field = std::unique_ptr<FlatField>(new (std::nothrow) FlatField);
  if (!field) return nullptr;
  const int w = reference.width, h = reference.height;
  try {
    // Keeps one signed offset per sample in raw order; the reference's row padding is not copied.
    field->offsets.resize(std::size_t(w) * std::size_t(h));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  field->width = w;
  field->height = h;

  std::uint64_t sum[3] = {0, 0, 0};
  std::uint64_t sites[3] = {0, 0, 0};
  std::uint64_t zeroed[3] = {0, 0, 0};
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = reference.row(y);
    for (int x = 0; x < w; ++x) {
      const Site s = site_of(y, x);
      ++sites[s];
      if (row[x] < floor_of(s))
        ++zeroed[s];
      else
        sum[s] += row[x];
    }
  }
  // Divided by the sites really present, so odd sizes and padded rows do not skew the means.
  FlatFieldChannel* channels[3] = {&field->red, &field->green, &field->blue};
  for (int s = 0; s < 3; ++s) {
    FlatFieldChannel& c = *channels[s];
    c.zeroed = std::uint32_t(zeroed[s]);
    const std::uint64_t measured = sites[s] - zeroed[s];
    c.measured = measured != 0;
    // Example: red samples 100, 120 and 10 give zeroed 1 and sum 220 over 2, so the mean is 110;
    // their offsets are then 10, -10 and 110.
    c.mean = c.measured ? std::uint32_t(sum[s] / measured) : 0;
  }

  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = reference.row(y);
    std::int8_t* out = field->offsets.data() + std::size_t(y) * std::size_t(w);
    for (int x = 0; x < w; ++x) {
      const Site s = site_of(y, x);
      const FlatFieldChannel& c = *channels[s];
      // A channel with nothing measured gets offset 0, which leaves those samples unchanged.
      if (!c.measured) {
        out[x] = 0;
        continue;
      }
      const int sample = row[x] < floor_of(s) ? 0 : row[x];
      out[x] = std::int8_t(std::clamp(int(c.mean) - sample, -128, 127));
    }
  }
  return field;
}

void apply_flat_field_scalar(const std::int8_t* offsets, std::uint8_t* raw, std::size_t n) {
  // Adding in int before clamping keeps 250 + 20 at 255 instead of wrapping to 14.
  for (std::size_t i = 0; i < n; ++i) raw[i] = saturate_add(raw[i], offsets[i]);
}

void apply_flat_field(const FlatField& field, std::uint8_t* raw) {
  add_offsets_saturated(field.offsets.data(), raw, field.offsets.size());
}

}  // namespace kelm
