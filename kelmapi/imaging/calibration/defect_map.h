// Defect-pixel (noise) calibration: a dark reference frame marks every sample brighter than a
// fixed threshold as defective, and each later frame of the same size gets those samples
// replaced by the mean of their left and right neighbours in the row.
//
// The map keeps only the defects' positions (at most kMaxDefects), so correcting a frame costs
// a few thousand byte operations whatever the frame size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "calibration_image.h"

namespace kelm {

// A dark sample above this is a defect: a covered sensor reads far below it.
inline constexpr std::uint8_t kDefectThreshold = 64;
// More defects than this means the lens was not covered: the reference is refused.
inline constexpr std::size_t kMaxDefects = 2000;

struct DefectMap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> positions;  // y * width + x in the raw frame, ascending

  bool matches(int frame_width, int frame_height) const {
    return width == frame_width && height == frame_height;
  }
};

// Samples of the reference above the threshold, counting no further than limit + 1.
std::size_t count_defects(const CalibrationImage& reference, std::size_t limit = kMaxDefects);

// The map of a dark reference; nullopt when it has more than kMaxDefects defects.
std::optional<DefectMap> find_defects(const CalibrationImage& reference);

// Replaces each defect of a raw frame (map.width x map.height, no row padding) with the mean of
// its two row neighbours, in row order and in place; a defect in the first or last column takes
// its one neighbour, and a one-column frame is left alone.
void correct_defects(const DefectMap& map, std::uint8_t* raw);

}  // namespace kelm
