// Defect-pixel and flat-field references of a camera object, and their application to raw frames
// fetched on demand.
#pragma once

#include "conversion_options.h"
#include "frame_request.h"
#include "kelmapi.h"

namespace kelm {

class CaptureCalibration {
 public:
  CaptureCalibration() = default;
  CaptureCalibration(const CaptureCalibration&) = delete;
  CaptureCalibration& operator=(const CaptureCalibration&) = delete;

  // Replaces the reference of that kind with the BMP file at `path`: 0, or 3 when it cannot be
  // loaded.
  KelmStatus load_noise(const char* path);
  KelmStatus load_brightness(const char* path);

  // Corrects a raw frame in place where the switches and the reference sizes say so.
  void apply_to_capture(const FrameRequest& request, const ConversionOptions& options);
};

}  // namespace kelm
