#include <cstring>

#include "bmp_file.h"
#include "camera.h"
#include "jpeg_file.h"
#include "trace.h"

namespace kelm {

namespace {

int delivery_bit_count(bool raw_to_bmp, const ConversionOptions& options) {
  if (raw_to_bmp) return 8;  // the mosaic itself, shown as grey
  return options.bBW ? 8 : 24;
}

}  // namespace

// Turns the raw frame in request.info.Buffer into the caller's picture: into `rgb` when not
// null (RawToBmp: back into the raw buffer as 8-bit grey) and into the file `file_name`
// (BMP, or JPEG at `quality`), through the camera's kept still converter.
KelmStatus Camera::convert_and_deliver(Delivery how, const FrameRequest& request, std::uint8_t* rgb,
                                       const char* file_name, std::int32_t quality) {
  const bool raw_to_bmp = how == Delivery::RawToBmp;
  const int width = request.info.Width;
  const int height = request.info.Height;
  const int bits = delivery_bit_count(raw_to_bmp, options_);

  ConversionOptions options = options_;
  // RGB captures never hand out the raw grey picture, even while the view shows it.
  options.bRawDataShow = raw_to_bmp ? 1 : 0;

  const auto deliver = [&](const Still& still) -> KelmStatus {
    if (raw_to_bmp) {
      // Back into the caller's raw buffer, which holds only Width x Height bytes: rows without
      // the DIB padding (identical to the padded picture whenever Width is a multiple of 4).
      for (int y = 0; y < height; ++y)
        std::memcpy(request.info.Buffer + std::size_t(y) * width,
                    still.pixels + std::size_t(y) * still.stride, std::size_t(width));
    } else if (rgb && still.pixels != rgb) {
      std::memcpy(rgb, still.pixels, still.bytes);
    }
    switch (how) {
      case Delivery::Rgb:
        return KELM_OK;
      case Delivery::RgbToBmp:
      case Delivery::RawToBmp:
        return write_bmp_file(file_name, reinterpret_cast<const std::uint8_t*>(&still.info),
                              bmp_info_size(bits), still.pixels, still.bytes)
                   ? KELM_OK
                   : KELM_ERR_FILE;
      case Delivery::RgbToJpeg: {
        // A JPEG that was not written is a failed capture, as for BMP.
        const JpegResult r = write_jpeg_file(file_name, still.pixels, width, height, bits,
                                             int(still.stride), quality);
        if (r != JpegResult::Written) KELM_TRACE("JPEG %s not written", file_name);
        return r == JpegResult::Written ? KELM_OK : KELM_ERR_FILE;
      }
    }
    return KELM_OK;
  };
  return stills_.convert(width, height, bits, request.info.Buffer, options, gamma_table_, rgb,
                         deliver);
}

}  // namespace kelm
