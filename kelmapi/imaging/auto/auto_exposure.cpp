#include "auto_exposure.h"

#include <algorithm>

#include "frame_request.h"

namespace kelm {
namespace {
constexpr int kStepDivisor = 8;  // a mean 8 below target raises the exposure by 1 device unit
}

bool AutoExposure::set(std::int32_t start, std::int32_t target, KelmAeCallback fn, void* user) {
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

std::optional<AeReport> AutoExposure::finish(const CapInfo& info) {
  if (!running_) return std::nullopt;
  steps_ = 0;
  running_ = false;
  const std::int64_t caller = std::int64_t(info.Exposure) - kExposureBias;
  return AeReport{fn_, user_, std::int32_t(caller)};
}

std::optional<AeReport> AutoExposure::step(const ChannelSums& sums, CapInfo& info) {
  if (!running_) return std::nullopt;
  if (steps_ >= kMaxSteps || sums.pixels == 0) return finish(info);

  const std::uint64_t mean = (sums.blue + sums.green + sums.red) / (3 * sums.pixels);
  const int d = (int(target_) - int(mean)) / kStepDivisor;  // rounds toward zero
  if (d == 0) return finish(info);

  // A move that ends beyond a limit is clamped to it and finishes the loop, also from
  // an exposure the caller set beyond it (a bright picture at 370 ends at 300). A move away from
  // a limit is never cut to it: that would step against the move (a dark picture at 370 is not
  // darkened to 300); the exposure then stays and the loop finishes.
  const std::int64_t now = info.Exposure;
  const std::int64_t next = now + d;
  if (next > kMaxExposure) {
    info.Exposure = std::int32_t(d > 0 ? std::max<std::int64_t>(now, kMaxExposure) : kMaxExposure);
    return finish(info);
  }
  if (next < kMinExposure) {
    info.Exposure = std::int32_t(d < 0 ? std::min<std::int64_t>(now, kMinExposure) : kMinExposure);
    return finish(info);
  }
  info.Exposure = std::int32_t(next);
  ++steps_;
  return std::nullopt;
}

}  // namespace kelm
