// How a picture from the library's frame callback maps onto a GStreamer buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include <gst/gst.h>

namespace kelm::gst {

enum class PictureFormat { Bgr, Gray8, BayerRggb };

struct PictureLayout {
  PictureFormat format = PictureFormat::Bgr;
  int width = 0;
  int height = 0;
  // Rows of the library's picture and of GStreamer's buffers are both padded to 4 bytes.
  std::size_t stride() const;
  std::size_t row_bytes() const;
  std::size_t size() const { return stride() * std::size_t(height); }
  bool valid() const { return width > 0 && height > 0; }
  bool operator==(const PictureLayout&) const = default;

  // The layout of fixed caps of the element's template; false when they are not one of ours.
  static bool from_caps(const GstCaps* caps, PictureLayout* out);
  GstCaps* to_caps() const;
};

// Buffers carry rows top first; the library's demosaiced pictures are bottom-up.
void copy_top_first(const PictureLayout& layout, const std::uint8_t* bottom_up, std::uint8_t* out);

}  // namespace kelm::gst
