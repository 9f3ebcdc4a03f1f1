/*
 * Maps each PanelSettings member to its MRV.INI key through small records of member pointers, then
 * walks a fixed list of those records to load or save through SettingsFile, either in the main
 * section or in one preset section. There are four lists: main reading, main writing, preset
 * writing and preset reading, each walked front to back with one SettingsFile call per key. Every
 * SettingsFile write loads and saves the whole file, so a save costs one file rewrite per key. The
 * preset functions first turn the index into a section name and do nothing when the index is
 * outside 0..kPresetCount-1.
 */
#include "orvix/profile/panel_settings.h"

#include "orvix/profile/settings_file.h"
#include "orvix/profile/settings_keys.h"

#include <array>

namespace orvix::profile {
namespace {

namespace k = keys;

// Reads and writes one field under one key, so each order below is a plain list of keys.
struct Field {
  const char* key;
  // The helpers N, B and G each set exactly one of these three pointers and leave the other two
  // null; that is how ReadField and WriteField know the member's type.
  int PanelSettings::*number = nullptr;
  bool PanelSettings::*flag = nullptr;
  std::uint8_t PanelSettings::*gain = nullptr;
};

// N, B and G build a Field for an int, bool or 8-bit member, which keeps the order tables below
// short.
constexpr Field N(const char* key, int PanelSettings::*m) { return {key, m, nullptr, nullptr}; }
constexpr Field B(const char* key, bool PanelSettings::*m) { return {key, nullptr, m, nullptr}; }
constexpr Field G(const char* key, std::uint8_t PanelSettings::*m) {
  return {key, nullptr, nullptr, m};
}

void ReadField(const SettingsFile& file, const char* section, const Field& f,
               PanelSettings& s) {
  // A default-constructed PanelSettings supplies the fallback for every key missing from the file,
  // so the in-class initializers of PanelSettings are the defaults; it is built once, on first
  // use.
  static const PanelSettings defaults;
  if (f.number) s.*f.number = file.ReadInt(section, f.key, defaults.*f.number);
  if (f.flag) s.*f.flag = file.ReadFlag(section, f.key, defaults.*f.flag);
  // The int is narrowed to 8 bits: a stored 300 reads as 44 (300 - 256), and -1 reads as 255.
  if (f.gain)
    s.*f.gain = static_cast<std::uint8_t>(file.ReadInt(section, f.key, defaults.*f.gain));
}

void WriteField(SettingsFile& file, const char* section, const Field& f, const PanelSettings& s) {
  // Every kind goes out through WriteInt: flags as 0 or 1, gains widened to 0..255, and ints
  // unchanged.
  int value = 0;
  if (f.number) value = s.*f.number;
  if (f.flag) value = (s.*f.flag) ? 1 : 0;
  if (f.gain) value = s.*f.gain;
  // Each call reloads and rewrites the whole file through SettingsFile::WriteString.
  file.WriteInt(section, f.key, value);
}

using P = PanelSettings;

// Start-up reading order, 29 keys. bSaveAutoDetect, bPreviewCalibration and bSaveCalibration
// appear only here, so SavePanelSettings never stores them.
constexpr std::array kReadOrder{
    B(k::kBW, &P::bBW), B(k::kClearView, &P::bClearView), B(k::kRawDataShow, &P::bRawDataShow),
    B(k::kUpDown, &P::bUpDown), B(k::kCaptureRaw, &P::bCaptureRaw),
    B(k::kSaveAutoDetect, &P::bSaveAutoDetect), N(k::kFocusStep, &P::nFocusStep),
    N(k::kLedValue, &P::nLedValue), N(k::kGamma, &P::nGamma), N(k::kPreSetting, &P::nPreSetting),
    N(k::kSize, &P::nSize), N(k::kNoiseValue, &P::nNoiseValue),
    B(k::kPreviewCalibration, &P::bPreviewCalibration),
    B(k::kSaveCalibration, &P::bSaveCalibration), G(k::kRedGain, &P::RedGain),
    G(k::kGreenGain, &P::GreenGain), G(k::kBlueGain, &P::BlueGain), N(k::kOffsetX, &P::OffsetX),
    N(k::kOffsetY, &P::OffsetY), N(k::kExposure, &P::Exposure), N(k::kRedOffset, &P::RedOffset),
    N(k::kGreenOffset, &P::GreenOffset), N(k::kBlueOffset, &P::BlueOffset),
    N(k::kLightSelect, &P::nLightSelect), N(k::kVideoLeft, &P::VideoLeft),
    N(k::kVideoTop, &P::VideoTop), N(k::kVideoWidth, &P::VideoWidth),
    N(k::kVideoHeight, &P::VideoHeight), N(k::kSensitive, &P::nSensitive)};

// Main-section writing order, 26 keys.
constexpr std::array kWriteOrder{
    G(k::kRedGain, &P::RedGain), G(k::kGreenGain, &P::GreenGain), G(k::kBlueGain, &P::BlueGain),
    N(k::kOffsetX, &P::OffsetX), N(k::kOffsetY, &P::OffsetY), N(k::kVideoLeft, &P::VideoLeft),
    N(k::kVideoTop, &P::VideoTop), N(k::kVideoWidth, &P::VideoWidth),
    N(k::kVideoHeight, &P::VideoHeight), N(k::kExposure, &P::Exposure),
    N(k::kGamma, &P::nGamma), N(k::kPreSetting, &P::nPreSetting), N(k::kSize, &P::nSize),
    B(k::kBW, &P::bBW), B(k::kClearView, &P::bClearView), B(k::kRawDataShow, &P::bRawDataShow),
    B(k::kUpDown, &P::bUpDown), B(k::kCaptureRaw, &P::bCaptureRaw),
    N(k::kFocusStep, &P::nFocusStep), N(k::kLedValue, &P::nLedValue),
    N(k::kRedOffset, &P::RedOffset), N(k::kGreenOffset, &P::GreenOffset),
    N(k::kBlueOffset, &P::BlueOffset), N(k::kLightSelect, &P::nLightSelect),
    N(k::kSensitive, &P::nSensitive), N(k::kNoiseValue, &P::nNoiseValue)};

// Preset writing order, 24 keys; nPreSetting, nNoiseValue and the three read-only flags are not
// part of a preset.
constexpr std::array kPresetWriteOrder{
    N(k::kVideoLeft, &P::VideoLeft), N(k::kVideoTop, &P::VideoTop),
    N(k::kVideoWidth, &P::VideoWidth), N(k::kVideoHeight, &P::VideoHeight),
    G(k::kRedGain, &P::RedGain), G(k::kGreenGain, &P::GreenGain), G(k::kBlueGain, &P::BlueGain),
    N(k::kOffsetX, &P::OffsetX), N(k::kOffsetY, &P::OffsetY), N(k::kExposure, &P::Exposure),
    N(k::kGamma, &P::nGamma), N(k::kSize, &P::nSize), N(k::kRedOffset, &P::RedOffset),
    N(k::kGreenOffset, &P::GreenOffset), N(k::kBlueOffset, &P::BlueOffset),
    N(k::kLightSelect, &P::nLightSelect), N(k::kSensitive, &P::nSensitive),
    B(k::kBW, &P::bBW), B(k::kClearView, &P::bClearView), B(k::kRawDataShow, &P::bRawDataShow),
    B(k::kUpDown, &P::bUpDown), B(k::kCaptureRaw, &P::bCaptureRaw),
    N(k::kFocusStep, &P::nFocusStep), N(k::kLedValue, &P::nLedValue)};

// The same 24 keys as kPresetWriteOrder in another sequence, so LoadPreset leaves the five other
// members as the caller had them.
constexpr std::array kPresetReadOrder{
    N(k::kGamma, &P::nGamma), N(k::kOffsetX, &P::OffsetX), N(k::kOffsetY, &P::OffsetY),
    G(k::kRedGain, &P::RedGain), G(k::kGreenGain, &P::GreenGain), G(k::kBlueGain, &P::BlueGain),
    N(k::kExposure, &P::Exposure), N(k::kSize, &P::nSize), N(k::kVideoLeft, &P::VideoLeft),
    N(k::kVideoTop, &P::VideoTop), N(k::kVideoWidth, &P::VideoWidth),
    N(k::kVideoHeight, &P::VideoHeight), N(k::kRedOffset, &P::RedOffset),
    N(k::kGreenOffset, &P::GreenOffset), N(k::kBlueOffset, &P::BlueOffset),
    N(k::kLightSelect, &P::nLightSelect), N(k::kSensitive, &P::nSensitive),
    B(k::kBW, &P::bBW), B(k::kClearView, &P::bClearView), B(k::kRawDataShow, &P::bRawDataShow),
    B(k::kUpDown, &P::bUpDown), B(k::kCaptureRaw, &P::bCaptureRaw),
    N(k::kFocusStep, &P::nFocusStep), N(k::kLedValue, &P::nLedValue)};

// Each name is kPresetSectionPrefix followed by 'A' + index. If kPresetCount grows, a name must be
// added here too, because unlisted entries are null and the preset functions treat a null section
// as an out-of-range index.
constexpr std::array<const char*, kPresetCount> kPresetSections{
    "CAMERA_PRESETS_A", "CAMERA_PRESETS_B", "CAMERA_PRESETS_C", "CAMERA_PRESETS_D"};

}  // namespace

// A key missing from the file resets its member to the PanelSettings default; the caller's value
// is not kept.
void LoadPanelSettings(const SettingsFile& file, PanelSettings& settings) {
  for (const Field& f : kReadOrder) ReadField(file, k::kMainSection, f, settings);
}

void SavePanelSettings(SettingsFile& file, const PanelSettings& settings) {
  for (const Field& f : kWriteOrder) WriteField(file, k::kMainSection, f, settings);
}

// Example: index -1 or 4 gives nullptr, and LoadPreset and SavePreset then return without touching
// the file or the settings.
const char* PresetSection(int index) {
  return index >= 0 && index < kPresetCount ? kPresetSections[static_cast<std::size_t>(index)]
                                            : nullptr;
}

void LoadPreset(const SettingsFile& file, int index, PanelSettings& settings) {
  const char* section = PresetSection(index);
  if (!section) return;
  // As in the main section, a missing key resets its member to the default, not to what `settings`
  // held.
  for (const Field& f : kPresetReadOrder) ReadField(file, section, f, settings);
}

void SavePreset(SettingsFile& file, int index, const PanelSettings& settings) {
  const char* section = PresetSection(index);
  if (!section) return;
  // Each key is its own load and save of MRV.INI, so a write that fails partway leaves the earlier
  // keys of this preset already stored.
  for (const Field& f : kPresetWriteOrder) WriteField(file, section, f, settings);
}

}  // namespace orvix::profile
