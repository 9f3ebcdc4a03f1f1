// What a camera object needs of its view window (streaming, display, automatic functions), and
// all the view gets from the camera object: the settings it copies at creation and is handed
// afterwards, and the live-frame corrections (PreviewCorrection). The view implements this
// interface in kelmapi/view/ and includes nothing else of the camera. The camera object owns at
// most one view; create_view() makes it. Every CameraView member is called from the caller's
// thread; the view does its own locking against its capture thread.
#pragma once

#include <cstdint>
#include <memory>

#include "conversion_options.h"
#include "frame_request.h"
#include "gamma_table.h"
#include "kelmapi.h"

namespace kelm {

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

// The defect-pixel and flat-field corrections the camera object owns, applied by the view to each
// live frame on its capture thread (see camera_calibration.h: safe from any thread).
class PreviewCorrection {
 public:
  // Corrects `raw` (width x height bytes) in place by the preview switches of `view_options`.
  virtual void apply_to_preview(std::uint8_t* raw, int width, int height,
                                const ConversionOptions& view_options) const = 0;

 protected:
  ~PreviewCorrection() = default;
};

// The camera object's settings as they stand when the view is made (copies), and its
// corrections, which it keeps (the camera object outlives its view).
struct ViewStart {
  FrameRequest request{};
  ConversionOptions options{};
  GammaTable gamma{};
  const PreviewCorrection* correction = nullptr;  // null: live frames are not corrected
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
  virtual void set_gamma(std::int32_t enabled, const GammaTable& table) = 0;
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

// Makes the view object (defined with the view), starting from `start` and streaming from `link`
// (null: no device; the view then does not stream). Null when the view object cannot be created.
std::unique_ptr<CameraView> create_view(const ViewStart& start, DeviceSession* link);

}  // namespace kelm
