// Automatic white balance: one step per measured frame steers the three gains (and, when they
// run out of range, the exposure) of the view's request until each channel mean of the
// measurement window sits within 8 of the target, then reports the result once.
//
// Not locked: AutoFunctions owns one and serialises every call.
#pragma once

#include <cstdint>
#include <optional>

#include "auto_frame.h"
#include "pixel_window.h"

namespace kelm {

// The caller's report function (the public header's KelmAwbCallback).
using AwbCallback = void (*)(std::uint32_t result, void* user);

// A finished loop's report, to be delivered once on the capture thread (fn may be null).
struct AwbReport {
  AwbCallback fn = nullptr;
  void* user = nullptr;
  std::uint32_t result = 0;
};

// Bits 0-7 red gain, 8-15 green, 16-23 blue, 24-31 exposure / 2. The exposure byte is held to
// 0..255 so that an exposure it cannot carry reports the nearest one.
std::uint32_t awb_result_word(const AutoSettings& settings);

class AutoWhiteBalance {
 public:
  static constexpr int kMaxSteps = 20;
  static constexpr std::uint8_t kDefaultTarget = 180;
  static constexpr std::uint8_t kMinGain = 1;
  static constexpr std::uint8_t kMaxGain = 63;

  // Start (start non-zero) or stop. Refused, changing nothing, when the loop is already in the
  // asked state, or when asked to start on a picture that is not 24-bit. Starting resets the
  // step count and takes the low byte of target (0: 180), the callback and its context.
  // Stopping clears the running flag only; no report. Returns whether the request was taken.
  bool set(std::int32_t start, std::int32_t target, AwbCallback fn, void* user,
           bool preview_is_24bit);

  // One step on a fresh 24-bit frame's window sums; `settings` are the view's, changed in place.
  // Returns the report when this step finished the loop.
  std::optional<AwbReport> step(const ChannelSums& sums, AutoSettings& settings);

  // Ends a running loop without a step (the picture cannot be measured) and reports the values
  // it reached.
  std::optional<AwbReport> finish(const AutoSettings& settings);

  bool running() const { return running_; }
  int steps() const { return steps_; }
  std::uint8_t target() const { return target_; }

 private:
  bool running_ = false;
  int steps_ = 0;
  std::uint8_t target_ = kDefaultTarget;
  AwbCallback fn_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace kelm
