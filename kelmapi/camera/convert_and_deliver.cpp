#include "camera.h"

namespace kelm {

// Turns the raw frame in request.info.Buffer into the caller's picture: into `rgb` when not
// null (RawToBmp: back into the raw buffer as 8-bit grey) and into the file `file_name`
// (BMP, or JPEG at `quality`). Conversion not built yet: every caller gets the fetch failure.
KelmStatus Camera::convert_and_deliver(Delivery, const FrameRequest&, std::uint8_t*, const char*,
                                       std::int32_t) {
  return KELM_ERR_FRAME;
}

}  // namespace kelm
