// Automatic exposure: one step per measured frame moves the view's exposure by an eighth of the
// distance between the window's mean and the target, until that distance is below 8, a limit is
// reached or ten steps are spent; then it reports the exposure once.
//
// Not locked: AutoFunctions owns one and serialises every call.
#pragma once

#include <cstdint>
#include <optional>

#include "auto_frame.h"
#include "pixel_window.h"

namespace kelm {

// The caller's report function (the public header's KelmAeCallback).
using AeCallback = void (*)(std::int32_t result, void* user);

struct AeReport {
  AeCallback fn = nullptr;  // may be null
  void* user = nullptr;
  std::int32_t result = 0;      // the exposure in the caller's scale
};

class AutoExposure {
 public:
  static constexpr int kMaxSteps = 10;
  static constexpr std::uint8_t kDefaultTarget = 180;
  static constexpr std::int64_t kMinExposure = 0;
  static constexpr std::int64_t kMaxExposure = 280;

  // Start (start non-zero) or stop; refused, changing nothing, when already in that state. Any
  // bit depth is accepted. Starting resets the step count and takes the low byte of target
  // (0: 180), the callback and its context. Stopping clears the flag only; no report. Returns
  // whether the request was taken.
  bool set(std::int32_t start, std::int32_t target, AeCallback fn, void* user);

  // One step on a fresh frame's window sums; `settings` are the view's, changed in place.
  // Returns the report when this step finished the loop.
  std::optional<AeReport> step(const ChannelSums& sums, AutoSettings& settings);

  // Ends a running loop without a step and reports the exposure it reached.
  std::optional<AeReport> finish(const AutoSettings& settings);

  bool running() const { return running_; }
  int steps() const { return steps_; }
  std::uint8_t target() const { return target_; }

 private:
  bool running_ = false;
  int steps_ = 0;
  std::uint8_t target_ = kDefaultTarget;
  AeCallback fn_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace kelm
