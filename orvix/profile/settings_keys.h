// Section and key names of MRV.INI. They are the stored file's format: never rename one.
#pragma once

namespace orvix::profile::keys {

// LoadPanelSettings and SavePanelSettings read and write this section.
inline constexpr char kMainSection[] = "TORVEN_INTERFACE";
// Has the same text as kDeviceNamePrefix, so a key in this section reads, for example,
// "DeviceName0".
inline constexpr char kDeviceNameSection[] = "DeviceName";
// Preset sections are this prefix followed by 'A' + preset index.
inline constexpr char kPresetSectionPrefix[] = "CAMERA_PRESETS_";
// Device-name keys are this prefix followed by the index 0..6.
inline constexpr char kDeviceNamePrefix[] = "DeviceName";

// Panel settings.
inline constexpr char kBW[] = "bBW";
// These b-prefixed panel keys are saved as 0 or 1, and any nonzero stored value reads as true.
inline constexpr char kClearView[] = "bClearView";
inline constexpr char kRawDataShow[] = "bRawDataShow";
inline constexpr char kUpDown[] = "bUpDown";
inline constexpr char kCaptureRaw[] = "bCaptureRaw";
// bSaveAutoDetect, bPreviewCalibration and bSaveCalibration are read at start-up but appear in
// neither panel writing order.
inline constexpr char kSaveAutoDetect[] = "bSaveAutoDetect";
inline constexpr char kFocusStep[] = "nFocusStep";
inline constexpr char kLedValue[] = "nLedValue";
inline constexpr char kGamma[] = "nGamma";
// nPreSetting and nNoiseValue are saved in the main section but are not part of a preset.
inline constexpr char kPreSetting[] = "nPreSetting";
inline constexpr char kSize[] = "nSize";
inline constexpr char kNoiseValue[] = "nNoiseValue";
inline constexpr char kPreviewCalibration[] = "bPreviewCalibration";
inline constexpr char kSaveCalibration[] = "bSaveCalibration";
// The three gains are stored as decimal text but loaded into 8-bit members, so a load keeps only
// their low 8 bits.
inline constexpr char kRedGain[] = "RedGain";
inline constexpr char kGreenGain[] = "GreenGain";
inline constexpr char kBlueGain[] = "BlueGain";
inline constexpr char kOffsetX[] = "OffsetX";
inline constexpr char kOffsetY[] = "OffsetY";
inline constexpr char kExposure[] = "Exposure";
inline constexpr char kRedOffset[] = "RedOffset";
inline constexpr char kGreenOffset[] = "GreenOffset";
inline constexpr char kBlueOffset[] = "BlueOffset";
inline constexpr char kLightSelect[] = "nLightSelect";
// The four video keys default to 0, 0, 2048 and 1536 in PanelSettings and are the first keys
// written in a preset.
inline constexpr char kVideoLeft[] = "VideoLeft";
inline constexpr char kVideoTop[] = "VideoTop";
inline constexpr char kVideoWidth[] = "VideoWidth";
inline constexpr char kVideoHeight[] = "VideoHeight";
inline constexpr char kSensitive[] = "nSensitive";

// Panel interface texts (read only).
inline constexpr char kStrNoDevice[] = "strNoDevice";
inline constexpr char kStrTitle[] = "strTitle";
inline constexpr char kStrProperty[] = "strProperty";
inline constexpr char kStrStillCapture[] = "strStillCapture";
inline constexpr char kStrRGain[] = "strRGain";
inline constexpr char kStrGGain[] = "strGGain";
inline constexpr char kStrBGain[] = "strBGain";
inline constexpr char kStrExposure[] = "strExposure";
inline constexpr char kStrGamma[] = "strGamma";
inline constexpr char kStrSaveSetting[] = "strSaveSetting";
inline constexpr char kStrBlackBalance[] = "strBlackBalance";
inline constexpr char kStrPreviewCal[] = "strPreviewCal";
inline constexpr char kStrSaveCal[] = "strSaveCal";
inline constexpr char kStrColorAjust[] = "strColorAjust";
inline constexpr char kStrPreSetting[] = "strPreSetting";

// Frame window texts (read only, except strMainTitle which is written back).
inline constexpr char kStrSaveTitle[] = "strSaveTitle";
inline constexpr char kStrMainTitle[] = "strMainTitle";
inline constexpr char kStrVideoTitle[] = "strVideoTitle";
inline constexpr char kStrPath[] = "strPath";
inline constexpr char kStrIDMSave[] = "strIDMSave";
inline constexpr char kStrIDMOnTop[] = "strIDMOnTop";
inline constexpr char kStrIDMExit[] = "strIDMExit";
inline constexpr char kStrToolMenu[] = "strToolMenu";

// Frame window state.
inline constexpr char kMostTop[] = "bMostTop";
// Each still-capture key here has a counterpart below whose name adds "Video".
inline constexpr char kCaptureIndex[] = "nCaptureIndex";
inline constexpr char kFullPath[] = "strFullPath";
inline constexpr char kFileName[] = "strFileName";
inline constexpr char kVideoCaptureIndex[] = "nVideoCaptureIndex";
inline constexpr char kVideoFullPath[] = "strVideoFullPath";
inline constexpr char kVideoFileName[] = "strVideoFileName";

}  // namespace orvix::profile::keys
