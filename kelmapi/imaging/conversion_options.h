// The software switches of one camera object. Plain values only, so a copy is a whole snapshot:
// the view keeps its own copy and converts each frame with one taken under its settings lock.
#pragma once

#include <cstdint>

namespace kelm {

struct ConversionOptions {
  std::int32_t bBW = 0;                  // after demosaicing, convert to 8-bit grey
  std::int32_t bRawDataShow = 0;         // skip demosaicing: the raw bytes become the 8-bit picture
  std::int32_t bClearView = 0;           // edge-directed demosaic instead of the quick one
  std::int32_t bUpDown = 0;              // mirror the raw frame top-to-bottom first
  std::int32_t colourOffsetEnabled = 0;  // recorded only: the device applies the offsets
  std::int32_t gammaEnabled = 0;         // map every output byte through the gamma table
  std::int32_t noiseInPreview = 0;       // defect-pixel correction on live frames
  std::int32_t noiseInSave = 0;          // defect-pixel correction on fetched frames
  std::int32_t brightnessInPreview = 0;  // flat-field correction on live frames
  std::int32_t brightnessInSave = 0;     // flat-field correction on fetched frames
};

// 8 bits per pixel whenever the picture is grey: the view and the capture calls size their
// converter with this.
inline int picture_bit_count(const ConversionOptions& o) {
  return (o.bBW != 0 || o.bRawDataShow != 0) ? 8 : 24;
}

}  // namespace kelm
