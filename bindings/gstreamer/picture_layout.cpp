/*
 * Converts between GStreamer caps and the three picture formats, computes row sizes and copies the
 * library's pictures into buffers in top-first row order. from_caps accepts only caps with one
 * structure that names a known format and a positive size. to_caps builds simple caps with a 0/1
 * framerate.
 */
#include "picture_layout.h"

#include <cstring>

namespace kelm::gst {

std::size_t PictureLayout::row_bytes() const {
  // BGR takes 3 bytes per pixel; Gray8 and Bayer take one.
  return std::size_t(width) * (format == PictureFormat::Bgr ? 3 : 1);
}

// Rounds up to a multiple of 4: a BGR width of 641 gives 1923 bytes and a stride of 1924.
std::size_t PictureLayout::stride() const { return (row_bytes() + 3) / 4 * 4; }

bool PictureLayout::from_caps(const GstCaps* caps, PictureLayout* out) {
  // Caps with several structures do not fix one layout, so they are refused.
  if (!caps || gst_caps_get_size(caps) != 1) return false;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const char* format = gst_structure_get_string(s, "format");
  PictureLayout l;
  if (!format || !gst_structure_get_int(s, "width", &l.width) ||
      !gst_structure_get_int(s, "height", &l.height))
    return false;
  if (gst_structure_has_name(s, "video/x-bayer") && std::strcmp(format, "rggb") == 0) {
    l.format = PictureFormat::BayerRggb;
  } else if (gst_structure_has_name(s, "video/x-raw") && std::strcmp(format, "BGR") == 0) {
    l.format = PictureFormat::Bgr;
  } else if (gst_structure_has_name(s, "video/x-raw") && std::strcmp(format, "GRAY8") == 0) {
    l.format = PictureFormat::Gray8;
  } else {
    return false;
  }
  // out is written only on success, so a rejected caps leaves the caller's layout as it was.
  if (!l.valid()) return false;
  *out = l;
  return true;
}

GstCaps* PictureLayout::to_caps() const {
  const bool bayer = format == PictureFormat::BayerRggb;
  return gst_caps_new_simple(bayer ? "video/x-bayer" : "video/x-raw", "format", G_TYPE_STRING,
                             bayer ? "rggb" : format == PictureFormat::Bgr ? "BGR" : "GRAY8",
                             "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate",
                             GST_TYPE_FRACTION, 0, 1, nullptr);
}

void copy_top_first(const PictureLayout& layout, const std::uint8_t* bottom_up, std::uint8_t* out) {
  const std::size_t stride = layout.stride();
  // The raw display keeps the mosaic's own row order, row 0 first: its rows are top first already.
  if (layout.format == PictureFormat::BayerRggb) {
    std::memcpy(out, bottom_up, layout.size());
    return;
  }
  // Output row y takes source row height-1-y, copying whole strides with their padding.
  for (int y = 0; y < layout.height; ++y)
    std::memcpy(out + std::size_t(y) * stride, bottom_up + std::size_t(layout.height - 1 - y) * stride,
                stride);
}

}  // namespace kelm::gst
