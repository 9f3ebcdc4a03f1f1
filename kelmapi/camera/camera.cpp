/*
 * Camera keeps the caller's capture record, processing options, gamma table and calibration. It
 * sends work straight to the device link or, while a view exists, to the view. Each settings
 * change updates the stored copy and then pushes a copy to any running view; only the scale mode
 * stays in the stored record. Every fetch follows one order: fetch_refusal checks state, size and
 * file name; request_for builds a per-call request; fetch_raw fetches and calibrates;
 * convert_and_deliver converts and writes out.
 */
#include "camera.h"

#include <algorithm>

#include "colour_offset.h"
#include "frame_converter.h"
#include "trace.h"

namespace kelm {

namespace {

namespace P = proto;

// Exposure plus the device's bias, wrapping instead of overflowing at the top of the range.
std::int32_t biased(std::int32_t exposure) {
  // The addition is done in unsigned arithmetic, which wraps modulo 2^32. Converting back gives
  // the wrapped value, so an exposure near the int32 maximum comes out negative instead of
  // overflowing.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(exposure) + kExposureBias);
}

}  // namespace

Camera::~Camera() {
  // View before link: the view's threads use the link until they are joined.
  stop_view();
  link_.reset();
}

KelmStatus Camera::initialize(const CapInfo* info, std::int32_t* device_index) {
  if (!info) return KELM_ERR_ARGUMENT;
  // Options return to their defaults on each initialize, but the gamma table and calibration keep
  // whatever they held.
  options_ = ConversionOptions{};
  request_.info = *info;
  request_.info.Exposure = biased(info->Exposure);
  // A fresh link replaces any earlier one. If it fails to open it is dropped again, leaving the
  // no-device state in which fetches answer 4 and device operations 9.
  link_ = std::make_unique<DeviceSession>();
  int index = 0;
  const KelmStatus r = link_->open(&index);
  if (r != KELM_OK) {
    link_.reset();
    KELM_TRACE("initialize: no camera opened (%d)", int(r));
    return r;
  }
  // device_index is optional and is written only on success.
  if (device_index) *device_index = index;
  return KELM_OK;
}

KelmStatus Camera::start_view(const ViewWindowParams& params) {
  // Starting again while viewing unpauses the existing view but still reports busy.
  if (view_) {
    view_->pause(0);
    return KELM_ERR_BUSY;
  }
  // The view gets copies of the request, options and gamma table, but a pointer to the shared
  // calibration. link_ is passed as it is, even when null.
  view_ = create_view(ViewStart{request_, options_, gamma_table_, &calibration_}, link_.get());
  if (!view_) {
    KELM_TRACE("start view: the view object cannot be created");
    return KELM_ERR_NO_VIEW;
  }
  ViewWindowParams p = params;
  // -1 means the capture size: with a stored Width of 1280, a window width of -1 becomes 1280.
  if (p.width == -1) p.width = request_.info.Width;
  if (p.height == -1) p.height = request_.info.Height;
  view_->create_window(p);
  view_->update_request(request_);
  return KELM_OK;
}

KelmStatus Camera::stop_view() {
  if (view_) {
    view_->destroy_window();
    view_.reset();
  }
  return KELM_OK;
}

void Camera::push_request_to_view() {
  if (view_) view_->update_request(request_);
}

bool Camera::deliverable_size(std::int32_t width, std::int32_t height) {
  // The converter holds the picture (at least 2 x 2; the 24-bit bound holds at 8 bits too, the
  // demosaic runs first) and the view's raw buffer the frame.
  if (!FrameConverter::supported_size(width, height, 24)) return false;
  // The product is taken in 64 bits so it cannot wrap. For example, 65536 x 65536 is compared as
  // 2^32 rather than as 0.
  return std::uint64_t(std::uint32_t(width)) * std::uint32_t(height) <= kLargestFrameBytes;
}

KelmStatus Camera::set_cap_info(const CapInfo& info) {
  if (!deliverable_size(info.Width, info.Height)) {
    KELM_TRACE("set cap info: %dx%d cannot be delivered: refused", info.Width, info.Height);
    return KELM_ERR_ARGUMENT;
  }
  // The caller's buffer pointer is kept in the stored record along with the sizes and the biased
  // exposure.
  request_.info = info;
  request_.info.Exposure = biased(info.Exposure);
  push_request_to_view();
  return KELM_OK;
}

KelmStatus Camera::set_param(std::int32_t kind, std::int32_t value) {
  // Any non-zero value switches an option on, so set_param(3, 5) sets bUpDown to 1. An unknown
  // kind changes nothing, yet still resends the options and returns success.
  const std::int32_t on = value != 0 ? 1 : 0;
  switch (kind) {
    case 0: options_.bBW = on; break;
    case 1: options_.bRawDataShow = on; break;
    case 2: options_.bClearView = on; break;
    case 3: options_.bUpDown = on; break;
    default: break;
  }
  if (view_) view_->update_options(options_);
  return KELM_OK;
}

KelmStatus Camera::set_gamma_value(float gamma, std::int32_t apply) {
  options_.gammaEnabled = apply;
  gamma_table_ = build_gamma_table(gamma);
  // After the table: the view copies it here, its capture thread never reads ours.
  if (view_) view_->set_gamma(apply, gamma_table_);
  return KELM_OK;
}

KelmStatus Camera::enable_colour_offset(std::int32_t red, std::int32_t green, std::int32_t blue,
                                        std::int32_t enable) {
  options_.colourOffsetEnabled = enable;
  request_.Offset[0] = encode_colour_offset(red);
  request_.Offset[1] = encode_colour_offset(green);
  request_.Offset[2] = encode_colour_offset(blue);
  // Only exactly 1 sets the internal offsets bit; any other value, 2 included, clears it, while
  // colourOffsetEnabled stores the value unchanged.
  if (enable == 1)
    request_.InternalUser |= P::kInternalColourOffsets;
  else
    request_.InternalUser &= static_cast<std::uint8_t>(~P::kInternalColourOffsets);
  push_request_to_view();
  return KELM_OK;
}

KelmStatus Camera::set_scale_mode(std::int32_t mode) {
  // Out-of-range modes are clamped, so -3 acts as 0 and 7 as 2. The scale bits are cleared first,
  // so switching from mode 2 to 1 leaves no stale bit.
  mode = std::clamp(mode, 0, 2);
  std::uint8_t control = request_.info.Control & static_cast<std::uint8_t>(~P::kControlScaleMask);
  if (mode == 1) control |= P::kControlScale1;
  if (mode == 2) control |= P::kControlScale2;
  // Only the stored record: a running view keeps its request until the next hand-over.
  request_.info.Control = control;
  return KELM_OK;
}

KelmStatus Camera::size_calibration(std::uint16_t* offset_h, std::uint16_t* offset_v,
                                    std::uint16_t* width, std::uint16_t* height, std::int32_t write) {
  if (!link_) return KELM_ERR_NO_DEVICE;
  // Refused while viewing because the view's threads are using the link.
  if (view_) return KELM_ERR_BUSY;
  if (!offset_h || !offset_v || !width || !height) return KELM_ERR_ARGUMENT;
  const bool w = write != 0;
  // Only the last operation's status counts; the first three answers are still stored.
  link_->register_command(P::kCmdRegister, P::kRegOffsetH, offset_h, w);
  link_->register_command(P::kCmdRegister, P::kRegOffsetV, offset_v, w);
  link_->register_command(P::kCmdRegister, P::kRegWidth, width, w);
  const KelmStatus r = link_->register_command(P::kCmdRegister, P::kRegHeight, height, w);
  // The trace shows what the four pointers hold after the calls, whether read or written.
  KELM_TRACE("OffH 0x%x, OffV 0x%x, Width 0x%x, Height 0x%x", *offset_h, *offset_v, *width, *height);
  return r;
}

KelmStatus Camera::auto_focus(std::int32_t steps, std::int32_t direction) {
  if (!link_) return KELM_ERR_NO_DEVICE;
  // While viewing, focus goes to the view's queue instead of the link, and the view's status is
  // returned.
  if (view_) return view_->queue_focus(steps, direction);
  link_->send_focus(focus_command(steps, direction));
  return KELM_OK;
}

KelmStatus Camera::led_control(std::int32_t level) {
  if (!link_) return KELM_ERR_NO_DEVICE;
  // Light follows the same rule as focus: queued on the view while viewing, otherwise sent at
  // once.
  if (view_) return view_->queue_light(level);
  link_->send_light(light_level(level));
  return KELM_OK;
}

KelmStatus Camera::noise_calibration(const char* file_name, std::int32_t in_preview,
                                     std::int32_t in_save) {
  // The switches are stored and handed to a running view before the name is checked. An empty name
  // therefore still changes them, while the loaded reference stays as it was.
  options_.noiseInPreview = in_preview;
  options_.noiseInSave = in_save;
  if (view_) view_->set_noise_switches(in_preview, in_save);
  if (!file_name || !*file_name) return KELM_ERR_HANDLE;
  return calibration_.load_noise(file_name);
}

KelmStatus Camera::brightness_calibration(const char* file_name, std::int32_t in_preview,
                                          std::int32_t in_save) {
  // Same order as the noise calibration: the switches change even when no file name is given.
  options_.brightnessInPreview = in_preview;
  options_.brightnessInSave = in_save;
  if (view_) view_->set_brightness_switches(in_preview, in_save);
  if (!file_name || !*file_name) return KELM_ERR_HANDLE;
  return calibration_.load_brightness(file_name);
}

// A per-call request takes size, buffer and exposure from the caller's record. The internal bits,
// colour offsets and reserved data come from the stored request, so enabled offsets also apply to
// fetches.
FrameRequest Camera::request_for(const CapInfo& info) const {
  FrameRequest r;
  r.info = info;
  r.info.Exposure = biased(info.Exposure);
  r.InternalUser = request_.InternalUser;
  std::copy(std::begin(request_.Offset), std::end(request_.Offset), r.Offset);
  r.reserved = request_.reserved;
  return r;
}

KelmStatus Camera::fetch_refusal(const CapInfo& info, bool file_wanted, const char* file_name) const {
  // The state is checked first, so a fetch with no device answers 4 even when its size is also
  // bad.
  if (!link_) return KELM_ERR_FRAME;
  if (!deliverable_size(info.Width, info.Height)) {
    KELM_TRACE("fetch: %dx%d cannot be delivered: refused", info.Width, info.Height);
    return KELM_ERR_ARGUMENT;
  }
  if (file_wanted && !file_name) return KELM_ERR_ARGUMENT;
  return KELM_OK;
}

KelmStatus Camera::fetch_raw(FrameRequest& request, bool reopen_on_failure) {
  if (!link_) return KELM_ERR_FRAME;
  // The link fills the request's buffer; request_capacity gives the room it may use.
  const KelmStatus r = link_->frame_command(request, request_capacity(request));
  if (r != KELM_OK) {
    KELM_TRACE("frame fetch failed (%d)%s", int(r), reopen_on_failure ? ": reopening" : "");
    // The link's own status is replaced by the frame code. Only the raw fetches and the plain RGB
    // fetch reopen the link; the BMP and JPEG RGB fetches leave it as it is.
    if (reopen_on_failure) link_->reopen();
    return KELM_ERR_FRAME;
  }
  // The fetched raw buffer is corrected in place when either the preview or the save switch of a
  // correction is on.
  calibration_.apply_to_capture(request, options_);
  return KELM_OK;
}

KelmStatus Camera::get_raw_frame(const CapInfo& info) {
  if (KelmStatus r = fetch_refusal(info, false, nullptr); r != KELM_OK) return r;
  FrameRequest request = request_for(info);
  return fetch_raw(request, true);
}

KelmStatus Camera::get_rgb_frame(const CapInfo& info, std::uint8_t* rgb) {
  if (KelmStatus r = fetch_refusal(info, false, nullptr); r != KELM_OK) return r;
  FrameRequest request = request_for(info);
  if (KelmStatus r = fetch_raw(request, true); r != KELM_OK) return r;
  // Conversion runs only after the fetch and calibration succeeded; a failed fetch returns before
  // the rgb buffer is touched.
  return convert_and_deliver(Delivery::Rgb, request, rgb, nullptr, 0);
}

KelmStatus Camera::get_rgb_frame_to_bmp(const CapInfo& info, std::uint8_t* rgb, const char* file_name) {
  if (KelmStatus r = fetch_refusal(info, true, file_name); r != KELM_OK) return r;
  FrameRequest request = request_for(info);
  if (KelmStatus r = fetch_raw(request, false); r != KELM_OK) return r;
  return convert_and_deliver(Delivery::RgbToBmp, request, rgb, file_name, 0);
}

KelmStatus Camera::get_rgb_frame_to_jpeg(const CapInfo& info, std::uint8_t* rgb,
                                         const char* file_name, std::int32_t quality) {
  if (KelmStatus r = fetch_refusal(info, true, file_name); r != KELM_OK) return r;
  FrameRequest request = request_for(info);
  if (KelmStatus r = fetch_raw(request, false); r != KELM_OK) return r;
  return convert_and_deliver(Delivery::RgbToJpeg, request, rgb, file_name, quality);
}

KelmStatus Camera::get_raw_frame_to_bmp(const CapInfo& info, const char* file_name) {
  if (KelmStatus r = fetch_refusal(info, true, file_name); r != KELM_OK) return r;
  FrameRequest request = request_for(info);
  if (KelmStatus r = fetch_raw(request, true); r != KELM_OK) return r;
  return convert_and_deliver(Delivery::RawToBmp, request, nullptr, file_name, 0);
}

KelmStatus Camera::reg_operation(std::int32_t reg, std::uint16_t* value, std::int32_t write) {
  if (!link_) return KELM_ERR_NO_DEVICE;
  if (!value) return KELM_ERR_ARGUMENT;
  return link_->register_command(P::kCmdRegister, reg, value, write != 0);
}

KelmStatus Camera::bit_operation(std::int32_t value, std::uint8_t* result, std::int32_t command) {
  if (!link_) return KELM_ERR_NO_DEVICE;
  if (!result) return KELM_ERR_ARGUMENT;
  return link_->bit_command(value, result, command);
}

KelmStatus Camera::total_device_num(std::int32_t* count) {
  if (!link_) return KELM_ERR_NO_DEVICE;
  if (!count) return KELM_ERR_ARGUMENT;
  *count = link_->device_count();
  return KELM_OK;
}

KelmStatus Camera::serial_text(char* text) {
  if (!link_) return KELM_ERR_NO_DEVICE;
  if (!text) return KELM_ERR_ARGUMENT;
  link_->serial_text(text);
  return KELM_OK;
}

}  // namespace kelm
