#include "capture_calibration.h"

#include "trace.h"

namespace kelm {

// Loading references and correcting frames are not built yet: no reference ever loads, so no
// frame is ever corrected.
KelmStatus CaptureCalibration::load_noise(const char* path) {
  KELM_TRACE("noise reference %s: loading not built yet", path);
  return KELM_ERR_FILE;
}

KelmStatus CaptureCalibration::load_brightness(const char* path) {
  KELM_TRACE("brightness reference %s: loading not built yet", path);
  return KELM_ERR_FILE;
}

void CaptureCalibration::apply_to_capture(const FrameRequest&, const ConversionOptions&) {}

}  // namespace kelm
