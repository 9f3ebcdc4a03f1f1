#include "auto_exposure.h"

#include <algorithm>

namespace kelm {
namespace {
constexpr int kStepDivisor = 8;  // a mean 8 below target raises the exposure by 1
}

bool AutoExposure::set(std::int32_t start, std::int32_t target, AeCallback fn, void* user) {
  const bool on = start != 0;
  if (on == running_) return false;
  running_ = on;
  if (!on) return true;
  steps_ = 0;
  const auto low = std::uint8_t(std::uint32_t(target) & 0xFF);
  target_ = low != 0 ? low : kDefaultTarget;
  fn_ = fn;
  user_ = user;
  return true;
}

std::optional<AeReport> AutoExposure::finish(const AutoSettings& settings) {
  if (!running_) return std::nullopt;
  steps_ = 0;
  running_ = false;
  return AeReport{fn_, user_, std::int32_t(settings.exposure)};
}

std::optional<AeReport> AutoExposure::step(const ChannelSums& sums, AutoSettings& settings) {
  if (!running_) return std::nullopt;
  if (steps_ >= kMaxSteps || sums.pixels == 0) return finish(settings);

  const std::uint64_t mean = (sums.blue + sums.green + sums.red) / (3 * sums.pixels);
  const int d = (int(target_) - int(mean)) / kStepDivisor;  // rounds toward zero
  if (d == 0) return finish(settings);

  // A move that ends beyond a limit is clamped to it and finishes the loop, also from
  // an exposure the caller set beyond it (a bright picture at 350 ends at 280). A move away from
  // a limit is never cut to it: that would step against the move (a dark picture at 350 is not
  // darkened to 280); the exposure then stays and the loop finishes.
  const std::int64_t now = settings.exposure;
  const std::int64_t next = now + d;
  if (next > kMaxExposure) {
    settings.exposure = d > 0 ? std::max(now, kMaxExposure) : kMaxExposure;
    return finish(settings);
  }
  if (next < kMinExposure) {
    settings.exposure = d < 0 ? std::min(now, kMinExposure) : kMinExposure;
    return finish(settings);
  }
  settings.exposure = next;
  ++steps_;
  return std::nullopt;
}

}  // namespace kelm
