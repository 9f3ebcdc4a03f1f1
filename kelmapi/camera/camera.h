// The object behind one camera handle: the caller's capture settings and processing options, the
// device link, the calibration references and, while viewing, the view window.
//
// States: no device (link null: device operations 9, fetches 4), open, viewing (view exists:
// StartView and SizeCalibration 17, focus and light queued). Driven from the caller's thread; it
// has no lock of its own. The view's capture thread reads none of its settings: the view gets
// copies (ViewStart, then each change as it is made). The one thing both threads share is the
// calibration, which the view reaches as PreviewCorrection and which locks itself. The still
// converter, which the fetches of two callers' threads may reach at once, locks itself too.
#pragma once

#include <cstdint>
#include <memory>

#include "camera_calibration.h"
#include "camera_view.h"
#include "conversion_options.h"
#include "device_session.h"
#include "frame_request.h"
#include "gamma_table.h"
#include "kelmapi.h"
#include "still_converter.h"

namespace kelm {

class Camera {
 public:
  Camera() = default;
  virtual ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  KelmStatus initialize(const CapInfo* info, std::int32_t* device_index);
  KelmStatus start_view(const ViewWindowParams& params);
  KelmStatus stop_view();
  KelmStatus set_cap_info(const CapInfo& info);
  KelmStatus set_param(std::int32_t kind, std::int32_t value);
  KelmStatus set_gamma_value(float gamma, std::int32_t apply);
  KelmStatus enable_colour_offset(std::int32_t red, std::int32_t green, std::int32_t blue,
                                  std::int32_t enable);
  KelmStatus set_scale_mode(std::int32_t mode);
  KelmStatus size_calibration(std::uint16_t* offset_h, std::uint16_t* offset_v, std::uint16_t* width,
                              std::uint16_t* height, std::int32_t write);
  KelmStatus auto_focus(std::int32_t steps, std::int32_t direction);
  KelmStatus led_control(std::int32_t level);
  KelmStatus noise_calibration(const char* file_name, std::int32_t in_preview, std::int32_t in_save);
  KelmStatus brightness_calibration(const char* file_name, std::int32_t in_preview,
                                    std::int32_t in_save);

  // Whether the library can deliver frames of this size: the converter holds the picture and
  // the view's raw buffer the frame. KelmSetCapInfo and the fetches refuse other sizes with 2.
  static bool deliverable_size(std::int32_t width, std::int32_t height);

  // The five fetches; the record's buffer (and rgb for get_rgb_frame) are already checked by the
  // export. No device: 4, before the size (2) and a null file name (2) are looked at.
  KelmStatus get_raw_frame(const CapInfo& info);
  KelmStatus get_rgb_frame(const CapInfo& info, std::uint8_t* rgb);
  KelmStatus get_rgb_frame_to_bmp(const CapInfo& info, std::uint8_t* rgb, const char* file_name);
  KelmStatus get_rgb_frame_to_jpeg(const CapInfo& info, std::uint8_t* rgb, const char* file_name,
                                   std::int32_t quality);
  KelmStatus get_raw_frame_to_bmp(const CapInfo& info, const char* file_name);

  // Device link pass-through: 9 without a link, then 2 for a null pointer.
  KelmStatus reg_operation(std::int32_t reg, std::uint16_t* value, std::int32_t write);
  KelmStatus bit_operation(std::int32_t value, std::uint8_t* result, std::int32_t command);
  KelmStatus total_device_num(std::int32_t* count);
  KelmStatus serial_text(char* text);

  // Runs fn on the view window; 7 when there is none.
  template <typename Fn>
  KelmStatus on_view(Fn&& fn) {
    return view_ ? fn(*view_) : KELM_ERR_NO_VIEW;
  }

 private:
  enum class Delivery { Rgb, RgbToBmp, RgbToJpeg, RawToBmp };

  FrameRequest request_for(const CapInfo& info) const;
  // What every fetch checks before the device is touched: the state first (no device: 4), then
  // the size and, for the file exports (file_wanted), the file name (2).
  KelmStatus fetch_refusal(const CapInfo& info, bool file_wanted, const char* file_name) const;
  KelmStatus fetch_raw(FrameRequest& request, bool reopen_on_failure);
  // Converts the fetched raw frame and hands it to the caller (rgb buffer and/or file).
  KelmStatus convert_and_deliver(Delivery how, const FrameRequest& request, std::uint8_t* rgb,
                                 const char* file_name, std::int32_t quality);
  void push_request_to_view();

  GammaTable gamma_table_{};
  FrameRequest request_{};  // the stored record, InternalUser, Offset, reserved
  ConversionOptions options_{};
  CameraCalibration calibration_;
  StillConverter stills_;  // the converting fetches' converter, made by the first of them
  // Declared after what they read: destroyed first (view before link).
  std::unique_ptr<DeviceSession> link_;
  std::unique_ptr<CameraView> view_;
};

}  // namespace kelm
