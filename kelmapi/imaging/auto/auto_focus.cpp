/*
 * Runs automatic focus as a hill climb over per-frame sharpness, where each step() takes one
 * measurement and may return a lens move. A coarse search moves in large steps and turns around
 * each time sharpness fails to rise. Its second turn hands over to a fine search, which stops once
 * sharpness matches the best the coarse search saw or its step limit is spent. set() must switch
 * the loop on before step() does anything.
 */
#include "auto_focus.h"

#include <algorithm>

namespace kelm {

// A scratch buffer made once and reused by every measure(), so a frame needs no allocation.
AutoFocus::AutoFocus() : work_(std::make_unique<std::uint8_t[]>(kWorkBytes)) {}

bool AutoFocus::set(std::int32_t enable) {
  const bool on = enable != 0;
  if (on == running_) return false;
  running_ = on;
  if (on) coarse_count_ = 0;
  return true;
}

std::uint64_t AutoFocus::measure(const AutoFrame& frame) {
  return sharpness(frame, focus_window(frame.width, frame.height),
                   std::span<std::uint8_t>(work_.get(), kWorkBytes));
}

FocusMove AutoFocus::move(std::uint16_t steps) const {
  return {backward_ ? FocusDirection::Backward : FocusDirection::Forward, steps};
}

void AutoFocus::reset_coarse() {
  coarse_count_ = 0;
  previous_ = 0;
  current_ = 0;
  reversals_ = 0;
}

std::optional<FocusMove> AutoFocus::step(bool raw_display, std::optional<std::uint64_t> sharpness) {
  if (!running_) return std::nullopt;
  // With the raw display on, the loop stops at once, with no move.
  if (raw_display) {
    running_ = false;
    return std::nullopt;
  }
  // A frame without a measurement waits and counts no step.
  if (!sharpness) return std::nullopt;
  // A coarse search that never turned twice starts over.
  if (!fine_ && coarse_count_ >= kMaxCoarseSteps) {
    reset_coarse();
    return std::nullopt;
  }
  return fine_ ? fine_step(*sharpness) : coarse_step(*sharpness);
}

std::optional<FocusMove> AutoFocus::coarse_step(std::uint64_t s) {
  if (coarse_count_ == 0) {
    // Turns left over from an earlier run's fine search do not count against this one.
    reversals_ = 0;
    previous_ = s;
    best_ = s;
    ++coarse_count_;
    return move(kCoarseMove);
  }
  if (s > previous_) {
    improved_ = true;
    best_ = std::max(best_, s);
    previous_ = s;
    ++coarse_count_;
    return move(kCoarseMove);
  }
  // Sharpness did not rise, so backward_ flips first and the move returned already goes the new
  // way.
  ++reversals_;
  backward_ = !backward_;
  improved_ = false;
  previous_ = s;
  const FocusMove m = move(kCoarseMove);
  if (reversals_ < 2) {
    ++coarse_count_;
  } else {
    // Second turn: the coarse counters clear, but best_ stays as the fine search's goal.
    fine_ = true;
    reset_coarse();
  }
  return m;
}

std::optional<FocusMove> AutoFocus::fine_step(std::uint64_t s) {
  if (fine_count_ == 0) {
    previous_ = s;
    ++fine_count_;
    return move(kFineMove);
  }
  current_ = s;
  // Reaching the coarse best (for example a best of 900, then a reading of 900) or the step limit
  // ends the whole run with no move.
  if (s >= best_ || fine_count_ >= kMaxFineSteps) {
    fine_count_ = 0;
    fine_ = false;
    running_ = false;
    return std::nullopt;
  }
  if (s > previous_) {
    improved_ = true;
  } else {
    ++reversals_;
    improved_ = false;
    backward_ = !backward_;
  }
  previous_ = s;
  ++fine_count_;
  return move(kFineMove);
}

}  // namespace kelm
