// What a camera object needs of its view window (streaming, display, automatic functions). The
// camera object owns at most one; create_view() makes it. Every member is called from the
// caller's thread; the view does its own locking against its capture thread.
#pragma once

#include <cstdint>
#include <memory>

#include "conversion_options.h"
#include "frame_request.h"
#include "kelmapi.h"

namespace kelm {

class Camera;
class DeviceSession;

struct ViewWindowParams {
  const char* name = nullptr;
  std::int32_t style = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;   // -1 already replaced by the stored Width
  std::int32_t height = 0;  // -1 already replaced by the stored Height
  void* parent = nullptr;
  std::int32_t child_id = 0;
};

class CameraView {
 public:
  CameraView() = default;
  CameraView(const CameraView&) = delete;
  CameraView& operator=(const CameraView&) = delete;
  virtual ~CameraView() = default;

  // Window creation; a failure leaves the view without streaming (not reported).
  virtual void create_window(const ViewWindowParams& params) = 0;
  // Stops streaming, frees the buffers, destroys the window. Called once, before deletion.
  virtual void destroy_window() = 0;

  // Settings handed over by the camera object.
  virtual void update_request(const FrameRequest& request) = 0;
  virtual void update_options(const ConversionOptions& options) = 0;
  virtual void set_gamma_enabled(std::int32_t enabled) = 0;
  virtual void set_noise_switches(std::int32_t in_preview, std::int32_t in_save) = 0;
  virtual void set_brightness_switches(std::int32_t in_preview, std::int32_t in_save) = 0;
  // Focus and light commands wait for the capture thread's next frame.
  virtual KelmStatus queue_focus(std::int32_t steps, std::int32_t direction) = 0;
  virtual KelmStatus queue_light(std::int32_t level) = 0;

  // The forwarding exports.
  virtual KelmStatus pause(std::int32_t pause) = 0;
  virtual KelmStatus frame_rate(float* fps) = 0;
  virtual KelmStatus set_frame_callback(KelmFrameCallback fn, void* user) = 0;
  virtual KelmStatus paused_frame(std::uint8_t* out) = 0;
  // file_name may be null: the paused state and the copy answer first (10, 255), then 2.
  virtual KelmStatus save_paused_frame(std::uint8_t* out, const char* file_name) = 0;
  // rect may be null: the window's state answers first (10 while minimised), then 2.
  virtual KelmStatus set_view_rect(const ViewRect* rect) = 0;
  virtual KelmStatus get_view_rect(ViewRect* rect) = 0;
  virtual KelmStatus set_do_awb(std::int32_t start, std::int32_t target, KelmAwbCallback fn, void* user) = 0;
  virtual KelmStatus set_do_ae(std::int32_t start, std::int32_t target, KelmAeCallback fn, void* user) = 0;
  virtual KelmStatus set_do_af(std::int32_t enable) = 0;
  virtual KelmStatus capture_to_avi(std::int32_t start, const char* file_name) = 0;
};

// Makes the view object for `camera`, streaming from `link` (null: no device; the view then
// does not stream). Null when the view object cannot be created.
std::unique_ptr<CameraView> create_view(Camera& camera, DeviceSession* link);

}  // namespace kelm
