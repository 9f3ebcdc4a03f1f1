// The view's automatic functions - white balance, exposure and focus - run as one step per
// displayed frame on the capture thread.
//
// How the view wires it (one AutoFunctions per view window, made with the window):
//   Exports, caller's thread (no view lock needed; a callback may call them too):
//     KelmSetDoAWB -> set_awb(start, target, fn, user, picture_bit_count(options) == 24)
//     KelmSetDoAE  -> set_ae(start, target, fn, user)
//     KelmSetDoAF  -> set_af(enable)
//     each export returns KELM_OK whether or not the request was taken (7 without a view).
//   Per-frame sequence, capture thread, inside the view lock, after the conversion and after the
//   queued focus and light commands were sent, before the frame callback:
//     AutoFrame f{picture, width, height, bit_count, stride, options.bRawDataShow != 0};
//     AutoSettings s = <gains and exposure of the view's request, in the caller's scale>;
//     if (autos.step(f, s, mover, fresh)) <hand s back to the request; new device generation>;
//   where `fresh` says the frame's FrameStamp (the request and device generations it was fetched
//   with) equals the view's current one. A frame fetched before a change of the request or of
//   the motor or light is stale: it does not show what the loops just set, so step() neither
//   measures it nor counts it as a step (it still draws the overlays).
//
// Inside step(), in this order: the white-balance step, the exposure step, the focus step. All
// three measure the untouched picture first; then the overlays are drawn into it (the measured
// area 10 darker, the focus marker), so the frame callback sees them and a recording, which took
// the picture during conversion, does not. White balance and exposure change the gains and
// exposure of `settings` in place; focus moves go through `mover`.
// Reports of loops that finished are delivered once each, on this thread, after the loop state
// was updated and with no lock of this object held: white balance first, then exposure; then
// the focus move is sent.
//
// Threads: set_* from any thread; step() from the capture thread only. One lock, mutex_, guards
// the loop state; it is a leaf (nothing is called while it is held), so the view lock and the
// device link's lock may be held around it in any state.
#pragma once

#include <cstdint>
#include <mutex>

#include "auto_exposure.h"
#include "auto_focus.h"
#include "auto_frame.h"
#include "auto_white_balance.h"

namespace kelm {

class AutoFunctions {
 public:
  AutoFunctions() = default;
  AutoFunctions(const AutoFunctions&) = delete;
  AutoFunctions& operator=(const AutoFunctions&) = delete;

  // Start or stop a loop; false when the request was refused (nothing changed). See the loops.
  bool set_awb(std::int32_t start, std::int32_t target, AwbCallback fn, void* user,
               bool preview_is_24bit);
  bool set_ae(std::int32_t start, std::int32_t target, AeCallback fn, void* user);
  bool set_af(std::int32_t enable);

  // One frame. True when the gains or the exposure changed or the focus motor was moved: the
  // frames fetched so far are stale from now on.
  bool step(AutoFrame& frame, AutoSettings& settings, FocusMover& mover, bool fresh);

  bool awb_running() const;
  bool ae_running() const;
  bool af_running() const;

 private:
  mutable std::mutex mutex_;
  AutoWhiteBalance awb_;
  AutoExposure ae_;
  AutoFocus af_;
};

}  // namespace kelm
