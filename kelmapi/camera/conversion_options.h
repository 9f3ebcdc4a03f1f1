// The twelve processing switches a camera object keeps and hands to its view window; the order
// is fixed because the view and the converter read them by position as well as by name.
#pragma once

#include <cstdint>

namespace kelm {

struct ConversionOptions {
  std::int32_t bBW = 0;
  std::int32_t bRawDataShow = 0;
  std::int32_t bClearView = 0;
  std::int32_t bUpDown = 0;
  std::int32_t colourOffsetEnabled = 0;
  std::int32_t gammaEnabled = 0;
  std::int32_t paused = 0;  // unused by the camera object; the view's copy keeps its paused flag here
  std::int32_t noiseInPreview = 0;
  std::int32_t noiseInSave = 0;
  std::int32_t brightnessInPreview = 0;
  std::int32_t brightnessInSave = 0;
  std::int32_t reserved = 0;
};

}  // namespace kelm
