/*
 * Every accessor takes the one mutex, so each copy in or out is whole. set_request and steer bump
 * a generation counter that readers can fetch together with the request, so a frame's stamp can be
 * compared with the current request. Every stored request has its buffer pointer cleared, so the
 * view never keeps a caller's buffer.
 */
#include "stream_settings.h"

namespace kelm {

StreamSettings::StreamSettings(const FrameRequest& request, const ConversionOptions& options,
                               const GammaTable& gamma)
    : request_(request), options_(options), gamma_(gamma) {
  request_.info.Buffer = nullptr;
}

void StreamSettings::set_request(const FrameRequest& request) {
  std::lock_guard guard(mutex_);
  request_ = request;
  request_.info.Buffer = nullptr;
  ++generation_;
}

void StreamSettings::steer(const FrameRequest& steered) {
  std::lock_guard guard(mutex_);
  // Only the three gains and the exposure are copied, so a size or other field set by set_request
  // in the meantime is kept.
  for (int c = 0; c < 3; ++c) request_.info.Gain[c] = steered.info.Gain[c];
  request_.info.Exposure = steered.info.Exposure;
  ++generation_;
}

// Option, gamma, noise and brightness changes leave the generation alone; only request changes
// bump it.
void StreamSettings::set_options(const ConversionOptions& options) {
  std::lock_guard guard(mutex_);
  options_ = options;
}

void StreamSettings::set_gamma(std::int32_t enabled, const GammaTable& table) {
  std::lock_guard guard(mutex_);
  options_.gammaEnabled = enabled;
  gamma_ = table;
}

void StreamSettings::set_noise(std::int32_t in_preview, std::int32_t in_save) {
  std::lock_guard guard(mutex_);
  options_.noiseInPreview = in_preview;
  options_.noiseInSave = in_save;
}

void StreamSettings::set_brightness(std::int32_t in_preview, std::int32_t in_save) {
  std::lock_guard guard(mutex_);
  options_.brightnessInPreview = in_preview;
  options_.brightnessInSave = in_save;
}

void StreamSettings::set_paused(bool paused) {
  std::lock_guard guard(mutex_);
  paused_ = paused;
}

FrameRequest StreamSettings::request(std::uint64_t* generation) const {
  std::lock_guard guard(mutex_);
  // The generation is read under the same lock as the request, so the count returned is exactly
  // the one this request was stored with.
  if (generation) *generation = generation_;
  return request_;
}

std::uint64_t StreamSettings::request_generation() const {
  std::lock_guard guard(mutex_);
  return generation_;
}

ConversionOptions StreamSettings::options() const {
  std::lock_guard guard(mutex_);
  return options_;
}

void StreamSettings::conversion(ConversionOptions* options, GammaTable* gamma) const {
  std::lock_guard guard(mutex_);
  *options = options_;
  *gamma = gamma_;
}

bool StreamSettings::paused() const {
  std::lock_guard guard(mutex_);
  return paused_;
}

void StreamSettings::picture_size(std::int32_t* width, std::int32_t* height) const {
  std::lock_guard guard(mutex_);
  *width = request_.info.Width;
  *height = request_.info.Height;
}

}  // namespace kelm
