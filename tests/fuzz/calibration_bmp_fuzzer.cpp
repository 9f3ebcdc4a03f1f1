// libFuzzer entry: any bytes as a calibration reference file. Whatever parses must also survive
// the defect count, the flat-field offsets and both corrections of a frame of its size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "calibration_image.h"
#include "defect_map.h"
#include "flat_field.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kelm::CalibrationLoad load = kelm::parse_calibration_bmp(std::span(data, size));
  if (!load.image) return 0;
  const kelm::CalibrationImage& image = *load.image;
  std::vector<std::uint8_t> frame(std::size_t(image.width) * std::size_t(image.height), 128);
  if (const auto map = kelm::find_defects(image)) kelm::correct_defects(*map, frame.data());
  if (const auto field = kelm::compute_flat_field(image)) kelm::apply_flat_field(*field, frame.data());
  return 0;
}
