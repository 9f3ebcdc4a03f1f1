/*
 * Scans a dark reference for samples above kDefectThreshold and refuses it when there are too
 * many. Otherwise it records their positions, and correct_defects later patches each position in a
 * raw frame from its row neighbours.
 */
#include "defect_map.h"

namespace kelm {

std::size_t count_defects(const CalibrationImage& reference, std::size_t limit) {
  std::size_t count = 0;
  for (int y = 0; y < reference.height; ++y) {
    const std::uint8_t* row = reference.row(y);
    for (int x = 0; x < reference.width; ++x) {
      // Returns as soon as the count passes limit; with the default limit it returns 2001 at most.
      if (row[x] > kDefectThreshold && ++count > limit) return count;
    }
  }
  return count;
}

std::optional<DefectMap> find_defects(const CalibrationImage& reference) {
  if (count_defects(reference) > kMaxDefects) return std::nullopt;
  DefectMap map;
  map.width = reference.width;
  map.height = reference.height;
  // count_defects has already shown there are at most kMaxDefects defects, so this one allocation
  // is enough.
  map.positions.reserve(kMaxDefects);
  for (int y = 0; y < reference.height; ++y) {
    const std::uint8_t* row = reference.row(y);
    for (int x = 0; x < reference.width; ++x) {
      if (row[x] > kDefectThreshold)
        map.positions.push_back(std::uint32_t(y) * std::uint32_t(reference.width) + std::uint32_t(x));
    }
  }
  return map;
}

void correct_defects(const DefectMap& map, std::uint8_t* raw) {
  const std::uint32_t width = std::uint32_t(map.width);
  if (width < 2) return;
  for (const std::uint32_t at : map.positions) {
    const std::uint32_t x = at % width;
    // Positions ascend, so a left neighbour that is itself a defect has already been replaced when
    // it is read.
    if (x == 0)
      raw[at] = raw[at + 1];
    else if (x == width - 1)
      raw[at] = raw[at - 1];
    else
      raw[at] = std::uint8_t((raw[at - 1] + raw[at + 1]) / 2);
  }
}

}  // namespace kelm
