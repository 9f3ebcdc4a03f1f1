// How many frames a change made inside a frame callback takes to show in the pictures, measured
// through the public API: in the callback of frame k the probe switches the gains between two
// values with KelmSetCapInfo (or the light between two levels with KelmLedControl), and the first
// later picture whose brightness moved is frame k+lag. Then it switches again from there, until
// it has the samples it was asked for. A callback that takes its time (`hold`) lets the fetch run
// as far ahead as the view allows, which is the worst case.
//
// Needs a simulator whose frames change only with the request (--deterministic, no noise) and a
// picture size that stays put. The callback runs on the capture thread; the other members may be
// called from any thread. While it runs, the caller's thread makes no other export call on the
// handle (the camera object has no lock of its own).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "kelmapi.h"

namespace kelm::test {

class ChangeLagProbe {
 public:
  enum class Change { Gains, Light };

  // info: the request the view streams with (its Gain[] is replaced); picture_bytes: the size of
  // one picture as the callback gets it.
  ChangeLagProbe(KelmHandle h, const CapInfo& info, std::size_t picture_bytes, int samples,
                 Change what = Change::Gains,
                 std::chrono::milliseconds hold = std::chrono::milliseconds(0))
      : h_(h), info_(info), picture_bytes_(picture_bytes), samples_(samples), what_(what),
        hold_(hold) {}

  static void callback(std::uint8_t* picture, std::int32_t*, void* user) {
    static_cast<ChangeLagProbe*>(user)->on_frame(picture);
  }

  bool done() const {
    std::lock_guard guard(mutex_);
    return int(lags_.size()) >= samples_ || failed_;
  }
  // True when the library refused a change.
  bool failed() const {
    std::lock_guard guard(mutex_);
    return failed_;
  }
  std::vector<int> lags() const {
    std::lock_guard guard(mutex_);
    return lags_;
  }
  int worst() const {
    std::lock_guard guard(mutex_);
    return lags_.empty() ? -1 : *std::max_element(lags_.begin(), lags_.end());
  }

 private:
  // Frames let through before the first change: the view's start-up is not what is measured.
  static constexpr int kSettle = 3;
  static constexpr std::uint8_t kGains[2] = {40, 90};
  static constexpr std::int32_t kLight[2] = {0, 10};

  // Mean of a sparse sample of the picture: enough to tell two gains apart.
  double level(const std::uint8_t* picture) const {
    std::uint64_t sum = 0, n = 0;
    for (std::size_t i = 0; i < picture_bytes_; i += 61, ++n) sum += picture[i];
    return n ? double(sum) / double(n) : 0.0;
  }

  void on_frame(const std::uint8_t* picture) {
    const double now = level(picture);
    if (hold_.count() > 0) std::this_thread::sleep_for(hold_);
    if (++frame_ <= kSettle || done()) return;
    if (changed_at_ >= 0) {
      // Identical requests give identical frames: any clear move is the change arriving.
      if (std::abs(now - before_) < 1.0) return;
      std::lock_guard guard(mutex_);
      lags_.push_back(int(frame_ - changed_at_));
      if (int(lags_.size()) >= samples_) return;
    }
    high_ = !high_;
    before_ = now;
    changed_at_ = frame_;
    KelmStatus r = KELM_OK;
    if (what_ == Change::Light) {
      r = KelmLedControl(h_, kLight[high_ ? 1 : 0]);
    } else {
      for (auto& g : info_.Gain) g = kGains[high_ ? 1 : 0];
      r = KelmSetCapInfo(h_, &info_);
    }
    if (r != KELM_OK) {
      std::lock_guard guard(mutex_);
      failed_ = true;
    }
  }

  KelmHandle h_;
  CapInfo info_;
  const std::size_t picture_bytes_;
  const int samples_;
  const Change what_;
  const std::chrono::milliseconds hold_;

  // Capture thread only.
  std::int64_t frame_ = 0;
  std::int64_t changed_at_ = -1;
  double before_ = 0;
  bool high_ = false;

  mutable std::mutex mutex_;  // a leaf: nothing is called while it is held
  std::vector<int> lags_;
  bool failed_ = false;
};

}  // namespace kelm::test
