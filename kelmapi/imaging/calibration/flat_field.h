// Brightness (flat-field) calibration: from a reference frame of a plain single-colour target,
// each sample's signed difference from the mean of its Bayer channel (RGGB). Adding the
// differences to a later frame of the same size evens out shading and pixel sensitivity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "calibration_image.h"

namespace kelm {

// Reference samples below these are too dark to measure (noise floor, dead pixels): they count
// as 0 and stay out of their channel's mean. Green sites collect about three times the light.
inline constexpr std::uint8_t kRedBlueFloor = 20;
inline constexpr std::uint8_t kGreenFloor = 60;

struct FlatFieldChannel {
  std::uint32_t zeroed = 0;  // samples below the floor
  std::uint32_t mean = 0;    // over the samples at or above it
  bool measured = false;     // false when every sample was below the floor: offsets 0
};

struct FlatField {
  int width = 0;
  int height = 0;
  std::vector<std::int8_t> offsets;  // width * height, raw order (no row padding)
  FlatFieldChannel red, green, blue;

  bool matches(int frame_width, int frame_height) const {
    return width == frame_width && height == frame_height;
  }
};

// Offsets of a reference: mean of the sample's channel minus the sample (a floored sample
// counts as 0), saturated to -128..127 so that a large correction never flips its sign.
// Null when the offset block cannot be allocated.
std::unique_ptr<FlatField> compute_flat_field(const CalibrationImage& reference);

// Adds the offsets to a raw frame (field.width x field.height, no row padding) in place,
// clamping at 0 and 255. The scalar form is the reference the vector form is tested against.
void apply_flat_field(const FlatField& field, std::uint8_t* raw);
void apply_flat_field_scalar(const std::int8_t* offsets, std::uint8_t* raw, std::size_t n);

}  // namespace kelm
