#include "auto_white_balance.h"

#include <algorithm>

namespace kelm {
namespace {

constexpr int kStepDivisor = 8;        // a mean 8 below target moves its gain by 1
constexpr int kLowGainSum = 40;        // all three gains this low: trade exposure for gain
constexpr int kHighGain = 60;          // any gain this high: trade gain for exposure
constexpr std::int64_t kMaxRaisedExposure = 300;  // AWB raises the exposure this far

}  // namespace

std::uint32_t awb_result_word(const AutoSettings& settings) {
  const std::int64_t half = std::clamp<std::int64_t>(settings.exposure / 2, 0, 255);
  return std::uint32_t(settings.gain[0]) | (std::uint32_t(settings.gain[1]) << 8) |
         (std::uint32_t(settings.gain[2]) << 16) | (std::uint32_t(half) << 24);
}

bool AutoWhiteBalance::set(std::int32_t start, std::int32_t target, AwbCallback fn,
                           void* user, bool preview_is_24bit) {
  const bool on = start != 0;
  if (on == running_) return false;
  if (on && !preview_is_24bit) return false;
  running_ = on;
  if (!on) return true;
  steps_ = 0;
  const auto low = std::uint8_t(std::uint32_t(target) & 0xFF);
  target_ = low != 0 ? low : kDefaultTarget;
  fn_ = fn;
  user_ = user;
  return true;
}

std::optional<AwbReport> AutoWhiteBalance::finish(const AutoSettings& settings) {
  if (!running_) return std::nullopt;
  steps_ = 0;
  running_ = false;
  return AwbReport{fn_, user_, awb_result_word(settings)};
}

std::optional<AwbReport> AutoWhiteBalance::step(const ChannelSums& sums, AutoSettings& settings) {
  if (!running_) return std::nullopt;
  if (steps_ >= kMaxSteps || sums.pixels == 0) return finish(settings);

  // Gains follow their channel's mean: red, green, blue.
  const std::uint64_t means[3] = {sums.red / sums.pixels, sums.green / sums.pixels,
                                  sums.blue / sums.pixels};
  bool converged = true;
  for (int c = 0; c < 3; ++c) {
    const int d = (int(target_) - int(means[c])) / kStepDivisor;  // rounds toward zero
    if (d == 0) continue;
    converged = false;
    settings.gain[c] =
        std::uint8_t(std::clamp(int(settings.gain[c]) + d, int(kMinGain), int(kMaxGain)));
  }

  const std::int64_t e = settings.exposure;
  std::uint8_t* g = settings.gain;
  if (int(g[0]) + g[1] + g[2] < kLowGainSum) {
    // Gains alone would stay too low: raise them and take a sixth off the exposure instead.
    for (int c = 0; c < 3; ++c) g[c] = std::uint8_t(std::min(int(g[c]) + (g[c] <= 40 ? 15 : 5), int(kMaxGain)));
    settings.exposure = e > 0 ? e - e / 6 : 0;
    ++steps_;
    return std::nullopt;
  }
  if (std::max({g[0], g[1], g[2]}) > kHighGain) {
    // A gain at its end: lower all of them and let the exposure carry the light instead. The
    // exposure only ever rises here, even when it already stands above what AWB would set.
    for (int c = 0; c < 3; ++c) g[c] = std::uint8_t(std::max(int(g[c]) - (g[c] > 30 ? 15 : 5), int(kMinGain)));
    const std::int64_t h = e >= 60 ? e / 3 : 10;
    settings.exposure = std::max(e, std::clamp<std::int64_t>(e + h, 0, kMaxRaisedExposure));
    ++steps_;
    return std::nullopt;
  }
  if (!converged) {
    ++steps_;
    return std::nullopt;
  }
  return finish(settings);
}

}  // namespace kelm
