/*
 * Opens one library camera and turns the element's settings into library calls. `open` sizes the
 * raw buffer, builds the capture record from it, then calls KelmInitialize repeatedly, holding
 * each unwanted handle so the next call reaches another camera, and releases the held ones once
 * the search ends. Each `apply_` method maps one setting to one library call, and `apply_all` runs
 * them together. `start_view` stores the layout before sending the record, so the record takes its
 * size from the new layout.
 */
#include "camera.h"

#include <algorithm>

#include "open_failure.h"

namespace kelm::gst {

namespace {
// The largest raw frame the camera sends (the full sensor, one byte per sample).
constexpr std::size_t kRawBytes = std::size_t(kSensorWidth) * kSensorHeight;
// The level the automatic loops steer the picture's centre to, as the viewer does.
constexpr int kAutoTarget = 180;
}  // namespace

std::unique_ptr<Camera> Camera::open(const CameraSettings& settings, OpenFailure* failure) {
  std::unique_ptr<Camera> cam(new Camera());
  // `record` stores raw_.data() in the capture record, so the buffer must be sized first and never
  // reallocated while the handle uses it.
  cam->raw_.assign(kRawBytes, 0);
  const CapInfo info = cam->record(settings);
  // The library opens the first free camera; to reach camera N, hold the ones before it.
  std::vector<KelmHandle> held;
  int status = KELM_OK;
  bool passed = false;  // a later index opened: the wanted one is not free
  for (;;) {
    KelmHandle h = nullptr;
    int index = -1;
    status = KelmInitialize("kelmsrc", &index, &info, &h);
    if (status != KELM_OK) {
      if (h) KelmUninitialize(&h);
      break;
    }
    // A negative index takes whichever camera opens first.
    if (settings.camera < 0 || index == settings.camera) {
      cam->handle_ = h;
      cam->index_ = index;
      break;
    }
    held.push_back(h);
    // The handle is held before the check so it is released below. For example, wanting camera 1
    // and getting 0 and then 2 means camera 1 was skipped.
    if (index > settings.camera) {
      passed = true;
      break;
    }
  }
  // Released only after the search, so cameras passed over stay occupied while later calls look
  // further.
  for (KelmHandle& h : held) KelmUninitialize(&h);
  if (!cam->handle_) {
    *failure = diagnose_open_failure(settings.camera, passed, status);
    return nullptr;
  }
  char serial[64] = {};
  if (KelmGetSerialsNum(cam->handle_, serial) == KELM_OK) cam->serial_ = serial;
  if (cam->apply_all(settings) != KELM_OK) {
    *failure = {OpenFailure::NoCamera, "the camera opened but refused its settings"};
    return nullptr;
  }
  return cam;
}

Camera::~Camera() {
  if (handle_) KelmUninitialize(&handle_);
}

CapInfo Camera::record(const CameraSettings& s) {
  CapInfo info{};
  info.Buffer = raw_.data();
  info.Width = layout_.width;
  info.Height = layout_.height;
  info.OffsetH = s.offset_x;
  info.OffsetV = s.offset_y;
  info.Exposure = s.exposure;
  // Clamped before narrowing to a byte: 300 becomes 255 and -5 becomes 0, rather than wrapping
  // around.
  for (int c = 0; c < 3; ++c) info.Gain[c] = std::uint8_t(std::clamp(s.gain[c], 0, 255));
  return info;
}

KelmStatus Camera::apply_record(const CameraSettings& s) {
  const CapInfo info = record(s);
  return KelmSetCapInfo(handle_, &info);
}

KelmStatus Camera::apply_gamma(double gamma) {
  // The table is switched on only for a gamma that is not exactly 1.0.
  return KelmSetGammaValue(handle_, float(gamma), gamma != 1.0 ? 1 : 0);
}

KelmStatus Camera::apply_clear_view(bool on) { return KelmSetParam(handle_, 2, on ? 1 : 0); }

KelmStatus Camera::apply_colour_offsets(const int offsets[3]) {
  const bool on = offsets[0] != 0 || offsets[1] != 0 || offsets[2] != 0;
  return KelmEnableColorOffset(handle_, offsets[0], offsets[1], offsets[2], on ? 1 : 0);
}

KelmStatus Camera::apply_light(int level) {
  // A negative level skips the call and reports success.
  return level < 0 ? KELM_OK : KelmLedControl(handle_, level);
}

KelmStatus Camera::apply_all(const CameraSettings& s) {
  // Every call in the list runs before any result is checked, so all settings are sent and the
  // first failure is returned.
  for (KelmStatus r : {apply_record(s), apply_gamma(s.gamma), apply_clear_view(s.clear_view),
                       apply_colour_offsets(s.colour_offset), apply_light(s.light)})
    if (r != KELM_OK) return r;
  return KELM_OK;
}

KelmStatus Camera::start_view(const CameraSettings& s, const PictureLayout& layout,
                              KelmFrameCallback fn, void* context) {
  stop_view();
  layout_ = layout;
  // The record carries the size; black and white and raw display set the picture's depth.
  if (KelmStatus r = apply_record(s); r != KELM_OK) return r;
  if (KelmStatus r = KelmSetParam(handle_, 0, layout.format == PictureFormat::Gray8); r != KELM_OK)
    return r;
  if (KelmStatus r = KelmSetParam(handle_, 1, layout.format == PictureFormat::BayerRggb); r != KELM_OK)
    return r;
  if (KelmStatus r = KelmStartView(handle_, "kelmsrc", 0, 0, 0, -1, -1, nullptr, 0); r != KELM_OK)
    return r;
  // Set before the callback is registered, so if registration fails `stop_view` still stops the
  // running view.
  viewing_ = true;
  return KelmSetFrameCallback(handle_, fn, context);
}

void Camera::stop_view() {
  if (!viewing_) return;
  KelmStopView(handle_);
  viewing_ = false;
}

KelmStatus Camera::start_white_balance(KelmAwbCallback fn, void* context) {
  return KelmSetDoAWB(handle_, 1, kAutoTarget, fn, context);
}

KelmStatus Camera::start_exposure(KelmAeCallback fn, void* context) {
  return KelmSetDoAE(handle_, 1, kAutoTarget, fn, context);
}

KelmStatus Camera::start_focus() { return KelmSetDoAF(handle_, 1); }

}  // namespace kelm::gst
