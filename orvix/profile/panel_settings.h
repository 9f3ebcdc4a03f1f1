// The control panel's stored settings: the main section of MRV.INI and the four presets.
// Field names are the keys'. The panel applies resolution, light source and sensitivity after
// loading; these functions only read and write, in the file's fixed orders.
#pragma once

#include <cstdint>

namespace orvix::profile {

class SettingsFile;

inline constexpr int kPresetCount = 4;

struct PanelSettings {
  bool bBW = false;
  bool bClearView = false;
  bool bRawDataShow = false;
  bool bUpDown = false;
  bool bCaptureRaw = false;
  bool bSaveAutoDetect = false;
  int nFocusStep = 10;
  int nLedValue = 5;
  int nGamma = 100;  // gamma x 100
  int nPreSetting = 0;
  int nSize = 0;
  int nNoiseValue = 128;
  bool bPreviewCalibration = false;
  bool bSaveCalibration = false;
  std::uint8_t RedGain = 44;  // stored values keep their low 8 bits
  std::uint8_t GreenGain = 44;
  std::uint8_t BlueGain = 44;
  int OffsetX = 0;
  int OffsetY = 0;
  int Exposure = 50;
  int RedOffset = 0;
  int GreenOffset = 0;
  int BlueOffset = 0;
  int nLightSelect = 0;
  int VideoLeft = 0;
  int VideoTop = 0;
  int VideoWidth = 2048;
  int VideoHeight = 1536;
  int nSensitive = 0;

  bool operator==(const PanelSettings&) const = default;
};

// Main section, in the start-up reading order; missing keys take the defaults above.
void LoadPanelSettings(const SettingsFile& file, PanelSettings& settings);
// Main section, in the teardown writing order (flags as 0 or 1).
void SavePanelSettings(SettingsFile& file, const PanelSettings& settings);

// "CAMERA_PRESETS_A".."D" for index 0..3.
const char* PresetSection(int index);
// Reads the preset's 24 keys into `settings` in the preset loading order; a missing section
// gives the defaults. Other fields are left alone. index outside 0..3 changes nothing.
void LoadPreset(const SettingsFile& file, int index, PanelSettings& settings);
// Writes the preset's 24 keys in their listed order.
void SavePreset(SettingsFile& file, int index, const PanelSettings& settings);

}  // namespace orvix::profile
