// One open camera of the library, as the element drives it: the handle, its capture record and
// the headless view. Not thread-safe: the element serialises every call with its settings lock
// (see kelm_src.cpp for the lock order).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera_settings.h"
#include "kelmapi.h"
#include "open_failure.h"
#include "picture_layout.h"

namespace kelm::gst {

class Camera {
 public:
  // Opens camera `settings.camera` (or the first free one) and applies the settings; null with
  // *failure filled when it cannot.
  static std::unique_ptr<Camera> open(const CameraSettings& settings, OpenFailure* failure);
  ~Camera();  // stops a running view, releases the handle
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  int index() const { return index_; }
  const std::string& serial() const { return serial_; }
  bool viewing() const { return viewing_; }

  // Settings, valid with or without a view; they reach the next frames.
  KelmStatus apply_record(const CameraSettings& s);  // exposure, gains, sensor window
  KelmStatus apply_gamma(double gamma);
  KelmStatus apply_clear_view(bool on);
  KelmStatus apply_colour_offsets(const int offsets[3]);
  KelmStatus apply_light(int level);
  KelmStatus apply_all(const CameraSettings& s);

  // Starts the headless view for this layout and delivers every picture to fn on the library's
  // capture thread. A running view is stopped first: the picture's size and depth only change
  // between views, so a callback never meets a picture of another layout.
  KelmStatus start_view(const CameraSettings& s, const PictureLayout& layout, KelmFrameCallback fn,
                        void* context);
  void stop_view();  // returns once no callback runs any more

  // One pass of each automatic function (needs a view).
  KelmStatus start_white_balance(KelmAwbCallback fn, void* context);
  KelmStatus start_exposure(KelmAeCallback fn, void* context);
  KelmStatus start_focus();

 private:
  Camera() = default;
  CapInfo record(const CameraSettings& s);

  KelmHandle handle_ = nullptr;
  int index_ = -1;
  std::string serial_;
  PictureLayout layout_{PictureFormat::Bgr, 2048, 1536};
  bool viewing_ = false;
  // The record's buffer: the library only copies into it, for frame fetches the element never
  // makes, but it refuses a record without one.
  std::vector<std::uint8_t> raw_;
};

}  // namespace kelm::gst
