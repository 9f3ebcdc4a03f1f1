// The view's own copies of the request, the conversion options and the gamma table, and its
// paused flag. The caller's thread replaces them while frames flow; the streaming threads take
// whole snapshots, so no frame ever sees a half-copied record.
//
// Threads: setters on the caller's thread, snapshots on any thread. One leaf lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "conversion_options.h"
#include "frame_request.h"
#include "frame_stamp.h"
#include "gamma_table.h"

namespace kelm {

class StreamSettings {
 public:
  StreamSettings(const FrameRequest& request, const ConversionOptions& options,
                 const GammaTable& gamma);

  // Every field but the buffer pointer (the raw buffers are the view's own); a new generation.
  void set_request(const FrameRequest& request);
  // The gains and exposure the automatic functions steer; a new generation.
  void steer(const FrameRequest& steered);
  void set_options(const ConversionOptions& options);
  void set_gamma(std::int32_t enabled, const GammaTable& table);
  void set_noise(std::int32_t in_preview, std::int32_t in_save);
  void set_brightness(std::int32_t in_preview, std::int32_t in_save);
  void set_paused(bool paused);

  FrameRequest request(std::uint64_t* generation = nullptr) const;
  std::uint64_t request_generation() const;
  ConversionOptions options() const;
  // Options and gamma table together, for one conversion.
  void conversion(ConversionOptions* options, GammaTable* gamma) const;
  bool paused() const;
  // Picture size and depth as the view reports them (placement of a minimised window).
  void picture_size(std::int32_t* width, std::int32_t* height) const;

 private:
  mutable std::mutex mutex_;
  FrameRequest request_;
  std::uint64_t generation_ = 0;
  ConversionOptions options_;
  GammaTable gamma_;
  bool paused_ = false;
};

}  // namespace kelm
