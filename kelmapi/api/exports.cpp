// The 34 exports: check the handle and the arguments the export itself owns, forward to the
// camera object, return its status. Nothing else lives here.
//
// A null argument is refused with 2 only where the state lets the call through: pointers that
// the described exports do not check themselves travel on to the camera object or the view,
// which answer with the state's code first (no view 7, no device 9 or 4, viewing 17).
#include <new>

#include "call_guard.h"
#include "camera.h"
#include "kelmapi.h"

using kelm::Camera;
using kelm::CameraView;
using kelm::guarded;

namespace {

// The handle is the Camera pointer itself. The exports check only for null, so any other value is
// taken to be a live Camera made by KelmInitialize.
Camera& camera(KelmHandle h) { return *reinterpret_cast<Camera*>(h); }

// Deletes the camera, whose destructor stops the view before dropping the link. It then nulls the
// caller's handle, so a repeated Uninitialize is refused with the handle code instead of deleting
// again.
void release(KelmHandle* handle) {
  delete reinterpret_cast<Camera*>(*handle);
  *handle = nullptr;
}

}  // namespace

// The placeholder has the decorated name's length and GNU hash; the build renames it to
// "_KelmSetScaleMode@8" in the linked library, a name no linker accepts as written.
extern "C" KELMAPI_EXPORT KelmStatus kelm_set_scale_mode_export(KelmHandle h, int32_t mode) __asm__(
    "_KelmSetScaleModd_z");

extern "C" {

KelmStatus KelmInitialize(const char*, int32_t* deviceIndex, const CapInfo* info, KelmHandle* handle) {
  // Without somewhere to put the handle nothing can be created, so this refusal comes before
  // anything else.
  if (!handle) return KELM_ERR_HANDLE;
  return guarded("KelmInitialize", KELM_ERR_HANDLE, [&] {
    // A non-null handle is taken to be an earlier camera and is freed first, so initializing twice
    // on one handle replaces the camera. The caller must therefore pass either null or a live
    // handle.
    if (*handle) release(handle);
    // The nothrow form turns an allocation failure into the handle code here. The handle is
    // already null at this point because release cleared it.
    auto* cam = new (std::nothrow) Camera();
    if (!cam) return KELM_ERR_HANDLE;
    *handle = reinterpret_cast<KelmHandle>(cam);
    // The handle is stored before initialize runs. Even when no device opens, and that status is
    // returned, the caller holds a camera in the no-device state and must still uninitialize it.
    return cam->initialize(info, deviceIndex);
  });
}

KelmStatus KelmUninitialize(KelmHandle* handle) {
  // A handle that was never initialized or is already released is refused here. Past this check
  // the guard's fallback is success, so an exception during release still reports success.
  if (!handle || !*handle) return KELM_ERR_HANDLE;
  return guarded("KelmUninitialize", KELM_OK, [&] {
    release(handle);
    return KELM_OK;
  });
}

KelmStatus KelmStartView(KelmHandle h, const char* windowName, int32_t style, int32_t x, int32_t y,
                         int32_t width, int32_t height, void* parent, int32_t childId) {
  if (!h) return KELM_ERR_HANDLE;
  // A view that cannot be created and an exception while creating it both come back as the no-view
  // code.
  return guarded("KelmStartView", KELM_ERR_NO_VIEW, [&] {
    return camera(h).start_view({windowName, style, x, y, width, height, parent, childId});
  });
}

KelmStatus KelmStopView(KelmHandle h) {
  if (!h) return KELM_ERR_HANDLE;
  // Stopping with no view is not an error: stop_view returns success either way.
  return guarded("KelmStopView", KELM_OK, [&] { return camera(h).stop_view(); });
}

KelmStatus KelmPauseView(KelmHandle h, int32_t pause) {
  if (!h) return KELM_ERR_HANDLE;
  // on_view answers 7 itself when no view exists, so each view export returns the state's code
  // before the view looks at its own arguments.
  return guarded("KelmPauseView", KELM_ERR_NO_VIEW,
                 [&] { return camera(h).on_view([&](CameraView& v) { return v.pause(pause); }); });
}

KelmStatus KelmGetFrameRate(KelmHandle h, float* fps) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmGetFrameRate", KELM_ERR_NO_VIEW,
                 [&] { return camera(h).on_view([&](CameraView& v) { return v.frame_rate(fps); }); });
}

KelmStatus KelmSetFrameCallback(KelmHandle h, FrameCallback fn, void* userContext) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmSetFrameCallback", KELM_OK, [&] {
    // The view's answer is dropped: this export reports success whatever set_frame_callback
    // returned.
    camera(h).on_view([&](CameraView& v) { return v.set_frame_callback(fn, userContext); });
    return KELM_OK;  // also without a view
  });
}

KelmStatus KelmGetPausedFrame(KelmHandle h, uint8_t* out) {
  if (!h) return KELM_ERR_HANDLE;
  // Each export's exception fallback is a code of its own kind. The paused-frame and window-rect
  // exports use the state code, and those writing files use the file code.
  return guarded("KelmGetPausedFrame", KELM_ERR_STATE,
                 [&] { return camera(h).on_view([&](CameraView& v) { return v.paused_frame(out); }); });
}

KelmStatus KelmGetPausedFrameToBmp(KelmHandle h, uint8_t* out, const char* fileName) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmGetPausedFrameToBmp", KELM_ERR_FILE, [&] {
    return camera(h).on_view([&](CameraView& v) { return v.save_paused_frame(out, fileName); });
  });
}

KelmStatus KelmSetViewWin(KelmHandle h, const ViewRect* rect) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmSetViewWin", KELM_ERR_STATE, [&] {
    return camera(h).on_view([&](CameraView& v) { return v.set_view_rect(rect); });
  });
}

KelmStatus KelmGetViewWin(KelmHandle h, ViewRect* rect) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmGetViewWin", KELM_ERR_STATE, [&] {
    return camera(h).on_view([&](CameraView& v) { return v.get_view_rect(rect); });
  });
}

KelmStatus KelmSetDoAWB(KelmHandle h, int32_t start, int32_t target, KelmAwbCallback fn,
                        void* userContext) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmSetDoAWB", KELM_ERR_NO_VIEW, [&] {
    return camera(h).on_view([&](CameraView& v) { return v.set_do_awb(start, target, fn, userContext); });
  });
}

KelmStatus KelmSetDoAE(KelmHandle h, int32_t start, int32_t target, KelmAeCallback fn, void* userContext) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmSetDoAE", KELM_ERR_NO_VIEW, [&] {
    return camera(h).on_view([&](CameraView& v) { return v.set_do_ae(start, target, fn, userContext); });
  });
}

KelmStatus KelmSetDoAF(KelmHandle h, int32_t enable) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmSetDoAF", KELM_ERR_NO_VIEW,
                 [&] { return camera(h).on_view([&](CameraView& v) { return v.set_do_af(enable); }); });
}

KelmStatus KelmCaptureToAvi(KelmHandle h, int32_t start, const char* fileName) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmCaptureToAvi", KELM_ERR_FILE, [&] {
    return camera(h).on_view([&](CameraView& v) { return v.capture_to_avi(start, fileName); });
  });
}

KelmStatus KelmSetCapInfo(KelmHandle h, const CapInfo* info) {
  if (!h) return KELM_ERR_HANDLE;
  // The record is copied into the stored request whole, buffer pointer included, so a missing
  // record or buffer is refused before the camera sees it.
  if (!info || !info->Buffer) return KELM_ERR_ARGUMENT;
  return guarded("KelmSetCapInfo", KELM_ERR_ARGUMENT, [&] { return camera(h).set_cap_info(*info); });
}

KelmStatus KelmSetParam(KelmHandle h, int32_t kind, int32_t value) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmSetParam", KELM_OK, [&] { return camera(h).set_param(kind, value); });
}

KelmStatus KelmSetGammaValue(KelmHandle h, float gamma, int32_t apply) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmSetGammaValue", KELM_OK, [&] { return camera(h).set_gamma_value(gamma, apply); });
}

KelmStatus KelmEnableColorOffset(KelmHandle h, int32_t red, int32_t green, int32_t blue, int32_t enable) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmEnableColorOffset", KELM_OK,
                 [&] { return camera(h).enable_colour_offset(red, green, blue, enable); });
}

KelmStatus KelmGetRawFrame(KelmHandle h, CapInfo* info) {
  if (!h) return KELM_ERR_HANDLE;
  // The fetch writes into info->Buffer and calibration corrects it in place, so the buffer must
  // exist. The camera checks width and height against its size rule afterwards.
  if (!info || !info->Buffer) return KELM_ERR_ARGUMENT;
  return guarded("KelmGetRawFrame", KELM_ERR_FRAME, [&] { return camera(h).get_raw_frame(*info); });
}

KelmStatus KelmGetRgbFrame(KelmHandle h, CapInfo* info, uint8_t* rgb) {
  if (!h) return KELM_ERR_HANDLE;
  // Only the plain RGB fetch requires rgb here. The BMP and JPEG variants pass rgb on to the
  // camera even when it is null.
  if (!info || !info->Buffer || !rgb) return KELM_ERR_ARGUMENT;
  return guarded("KelmGetRgbFrame", KELM_ERR_FRAME, [&] { return camera(h).get_rgb_frame(*info, rgb); });
}

KelmStatus KelmGetRgbFrameToBmp(KelmHandle h, CapInfo* info, uint8_t* rgb, const char* fileName) {
  if (!h) return KELM_ERR_HANDLE;
  if (!info || !info->Buffer) return KELM_ERR_ARGUMENT;
  return guarded("KelmGetRgbFrameToBmp", KELM_ERR_FRAME,
                 [&] { return camera(h).get_rgb_frame_to_bmp(*info, rgb, fileName); });
}

KelmStatus KelmGetRgbFrameToJpeg(KelmHandle h, CapInfo* info, uint8_t* rgb, const char* fileName,
                                 int32_t quality) {
  if (!h) return KELM_ERR_HANDLE;
  if (!info || !info->Buffer) return KELM_ERR_ARGUMENT;
  return guarded("KelmGetRgbFrameToJpeg", KELM_ERR_FRAME,
                 [&] { return camera(h).get_rgb_frame_to_jpeg(*info, rgb, fileName, quality); });
}

KelmStatus KelmGetRawFrameToBmp(KelmHandle h, CapInfo* info, const char* fileName) {
  if (!h) return KELM_ERR_HANDLE;
  if (!info || !info->Buffer) return KELM_ERR_ARGUMENT;
  return guarded("KelmGetRawFrameToBmp", KELM_ERR_FRAME,
                 [&] { return camera(h).get_raw_frame_to_bmp(*info, fileName); });
}

KelmStatus KelmBitOperation(KelmHandle h, int32_t value, uint8_t* result, int32_t command) {
  if (!h) return KELM_ERR_HANDLE;
  // Register and bit access fall back to the read code on an exception; their null pointers are
  // checked by the camera only after the device.
  return guarded("KelmBitOperation", KELM_ERR_READ,
                 [&] { return camera(h).bit_operation(value, result, command); });
}

KelmStatus KelmRegOperation(KelmHandle h, int32_t reg, uint16_t* value, int32_t write) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmRegOperation", KELM_ERR_READ,
                 [&] { return camera(h).reg_operation(reg, value, write); });
}

KelmStatus KelmGetTotalDeviceNum(KelmHandle h, int32_t* count) {
  if (!h) return KELM_ERR_HANDLE;
  // count is checked by the camera after the link, so a null count with no device gets 9, not 2.
  return guarded("KelmGetTotalDeviceNum", KELM_ERR_NO_DEVICE,
                 [&] { return camera(h).total_device_num(count); });
}

KelmStatus KelmGetSerialsNum(KelmHandle h, char* text) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmGetSerialsNum", KELM_ERR_NO_DEVICE, [&] { return camera(h).serial_text(text); });
}

KelmStatus KelmSizeCalibration(KelmHandle h, uint16_t* offsetH, uint16_t* offsetV, uint16_t* width,
                               uint16_t* height, int32_t write) {
  if (!h) return KELM_ERR_HANDLE;
  // The four pointers are checked by the camera only after the no-device and viewing states, so
  // those codes win over 2.
  return guarded("KelmSizeCalibration", KELM_ERR_READ,
                 [&] { return camera(h).size_calibration(offsetH, offsetV, width, height, write); });
}

KelmStatus KelmNoiseCalibration(KelmHandle h, const char* fileName, int32_t inPreview, int32_t inSave) {
  if (!h) return KELM_ERR_HANDLE;
  // An exception while the reference is read counts as a file failure. The preview and save
  // switches are still changed by the camera even when the name is empty.
  return guarded("KelmNoiseCalibration", KELM_ERR_FILE,
                 [&] { return camera(h).noise_calibration(fileName, inPreview, inSave); });
}

KelmStatus KelmBrightnessCalibration(KelmHandle h, const char* fileName, int32_t inPreview,
                                     int32_t inSave) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmBrightnessCalibration", KELM_ERR_FILE,
                 [&] { return camera(h).brightness_calibration(fileName, inPreview, inSave); });
}

KelmStatus KelmAutoFocus(KelmHandle h, int32_t steps, int32_t direction) {
  if (!h) return KELM_ERR_HANDLE;
  // Focus and light fall back to success on an exception. While viewing, their status is the
  // view's answer to the queued command.
  return guarded("KelmAutoFocus", KELM_OK, [&] { return camera(h).auto_focus(steps, direction); });
}

KelmStatus KelmLedControl(KelmHandle h, int32_t level) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmLedControl", KELM_OK, [&] { return camera(h).led_control(level); });
}

// Follows the same pattern as the other exports under the name given in its declaration. The mode
// is clamped and stored by the camera, and a running view does not receive it.
KelmStatus kelm_set_scale_mode_export(KelmHandle h, int32_t mode) {
  if (!h) return KELM_ERR_HANDLE;
  return guarded("KelmSetScaleMode", KELM_OK, [&] { return camera(h).set_scale_mode(mode); });
}

}  // extern "C"
