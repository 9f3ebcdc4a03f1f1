// Contrast auto focus: a coarse search moves the motor 20 steps per frame while the sharpness of
// the focus window rises and turns round when it falls; at the second turn a fine search with
// 15-step moves runs until the sharpness is back at the best the coarse search saw (or 20 fine
// frames have passed). Direction and best sharpness carry over from one run to the next, and a
// run stopped during the fine search resumes there.
//
// Not locked: AutoFunctions owns one and serialises every call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "auto_frame.h"
#include "pixel_window.h"

namespace kelm {

class AutoFocus {
 public:
  static constexpr int kMaxCoarseSteps = 20;
  static constexpr int kMaxFineSteps = 20;
  static constexpr std::uint16_t kCoarseMove = 20;
  static constexpr std::uint16_t kFineMove = 15;
  // The grey copy of the focus window; a window of a picture the converter can hold fits.
  static constexpr std::size_t kWorkBytes = 0x300000;

  AutoFocus();  // allocates the work buffer once
  AutoFocus(const AutoFocus&) = delete;
  AutoFocus& operator=(const AutoFocus&) = delete;

  // Start or stop; refused when already in that state. Starting resets the coarse step count;
  // stopping clears the running flag only. Returns whether the request was taken.
  bool set(std::int32_t enable);

  // Sharpness of the picture's focus window (before any overlay is drawn on it).
  std::uint64_t measure(const AutoFrame& frame);

  // One frame of a running search. raw_display ends the run. `sharpness` is the frame's
  // measure(), or nullopt for a frame that must not be judged (taken before the last change):
  // then nothing happens. Returns the move to send now, if any.
  std::optional<FocusMove> step(bool raw_display, std::optional<std::uint64_t> sharpness);

  bool running() const { return running_; }
  bool fine_search() const { return fine_; }
  bool backward() const { return backward_; }
  std::uint64_t best() const { return best_; }

 private:
  std::optional<FocusMove> coarse_step(std::uint64_t s);
  std::optional<FocusMove> fine_step(std::uint64_t s);
  FocusMove move(std::uint16_t steps) const;
  void reset_coarse();

  std::unique_ptr<std::uint8_t[]> work_;
  bool running_ = false;
  int coarse_count_ = 0;
  std::uint64_t previous_ = 0;
  std::uint64_t current_ = 0;
  bool improved_ = false;
  bool backward_ = true;  // the first run starts backwards
  int reversals_ = 0;
  std::uint64_t best_ = 0;
  bool fine_ = false;
  int fine_count_ = 0;
};

}  // namespace kelm
