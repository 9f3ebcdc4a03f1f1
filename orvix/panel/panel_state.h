// The control panel's state, which the settings dialogs read and write directly (then call the
// panel's RefreshControls and, as needed, ApplyDisplayFlags). GUI thread only.
//
// Gains, exposure and the sensor-window start live in capInfo (Gain[0..2], Exposure, OffsetH,
// OffsetV) together with Width, Height and Control; settings' fields of the same meaning are
// filled from capInfo only when the settings are saved. Every other setting lives in settings.
#pragma once

#include "orvix/profile/panel_settings.h"
#include "orvix/session/capture_record.h"

#include <cstdint>
#include <memory>

namespace orvix::panel {

// Raw frames up to 2048 x 1536 at two bytes a sample, RGB up to 2048 x 1536 x 4: sized once
// for the largest picture and reused by every capture.
inline constexpr std::size_t kRawBufferBytes = 0x600000;
inline constexpr std::size_t kRgbBufferBytes = 0xC00000;

struct PanelState {
  profile::PanelSettings settings;
  CaptureRecord capInfo;
  std::unique_ptr<std::uint8_t[]> rawBuffer;
  std::unique_ptr<std::uint8_t[]> rgbBuffer;

  bool brightnessPreview = false;  // "预览和保存时均衡", not stored
  bool brightnessSave = false;     // "只有保存时均衡", not stored
  bool play = false;
  bool paused = false;  // set by the general settings dialog's pause toggle
  bool lineProfile = false;
  bool noiseDetect = false;
  bool record = false;
  bool jpeg = false;
  int jpegQuality = 75;
  bool cardDetect = false;
};

}  // namespace orvix::panel
