// Seams of the per-frame sequence that later steps fill in. Each runs on the capture thread
// under the view lock; none is built yet.
#pragma once

#include <cstdint>

#include "conversion_options.h"
#include "frame_converter.h"
#include "frame_request.h"
#include "frame_stamp.h"

namespace kelm {

class Camera;

// What a hook learns about the frame it is given.
struct FrameContext {
  const FrameRequest& request;  // the request the frame was fetched with
  FrameStamp stamp;             // generations at fetch time
  FrameStamp current;           // generations now: stamp < current means the frame is stale
};

// Defect-pixel and flat-field correction of a live raw frame (noiseInPreview,
// brightnessInPreview): not built yet, the camera's calibration offers no preview correction.
inline void preview_calibration(Camera&, std::uint8_t* /*raw*/, const FrameContext&,
                                const ConversionOptions&) {}

// White balance, exposure and focus search steps: not built yet.
inline void automatic_steps(const Picture&, const FrameContext&) {}

// Appends each converted picture to a running AVI recording (the converter's after-convert
// hook): not wired yet.
inline void record_picture(const Picture&) {}

}  // namespace kelm
