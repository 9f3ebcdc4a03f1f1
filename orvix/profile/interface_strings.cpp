/*
 * Reads each interface text from the main section. UsesChineseDefaults decides whether the Chinese
 * or the English literal is the default, and a stored value overrides either one. Each entry
 * carries its key, both defaults and a read buffer size, which is 256 unless the entry sets
 * another.
 */
#include "orvix/profile/interface_strings.h"

#include "orvix/profile/language.h"
#include "orvix/profile/settings_file.h"
#include "orvix/profile/settings_keys.h"

namespace orvix::profile {
namespace {

struct Text {
  const char* key;
  const char* chinese;
  const char* english;
  // Buffer size handed to ReadString; entries for longer texts set 512.
  std::size_t buffer = 256;
};

QString Read(const SettingsFile& file, const Text& text, std::uint16_t languageId) {
  // The literals are UTF-8, hence fromUtf8. Only the default depends on the language; the key is
  // the same either way.
  const char* def = UsesChineseDefaults(languageId) ? text.chinese : text.english;
  return file.ReadString(keys::kMainSection, text.key, QString::fromUtf8(def), text.buffer);
}

}  // namespace

PanelStrings LoadInterfaceStrings(const SettingsFile& file, std::uint16_t lang) {
  PanelStrings s;
  s.noDevice = Read(file, {keys::kStrNoDevice, "设备连接错误！", "No Device Connected!"}, lang);
  // Some defaults are the same in both languages, so the language changes nothing here unless the
  // file does.
  s.title = Read(file, {keys::kStrTitle, "USB2.0 Camera", "USB2.0 Camera"}, lang);
  s.property = Read(file, {keys::kStrProperty, "通用设置", "Video Settings"}, lang);
  s.stillCapture = Read(file, {keys::kStrStillCapture, "快照", "Still Capture"}, lang);
  s.rGain = Read(file, {keys::kStrRGain, "红增益", "RedGain"}, lang);
  s.gGain = Read(file, {keys::kStrGGain, "绿增益", "GreenGain"}, lang);
  s.bGain = Read(file, {keys::kStrBGain, "蓝增益", "BlueGain"}, lang);
  s.exposure = Read(file, {keys::kStrExposure, "曝光", "Exposure"}, lang);
  s.gamma = Read(file, {keys::kStrGamma, "伽马值", "Gamma"}, lang);
  s.saveSetting = Read(file, {keys::kStrSaveSetting, "保存设置", "Save Settings"}, lang);
  s.blackBalance = Read(file, {keys::kStrBlackBalance, "黑平衡", "Black Balance"}, lang);
  s.previewCal = Read(file, {keys::kStrPreviewCal, "预览和保存时校正", "Preview and Saving"}, lang);
  s.saveCal = Read(file, {keys::kStrSaveCal, "只有保存时校正", "Only With Saving"}, lang);
  s.colorAjust = Read(file, {keys::kStrColorAjust, "色彩调节", "Color Ajustment"}, lang);
  s.preSetting = Read(file, {keys::kStrPreSetting, "预设置", "Pre-Settings"}, lang);
  return s;
}

FrameStrings LoadFrameStrings(const SettingsFile& file, std::uint16_t lang) {
  const bool chinese = UsesChineseDefaults(lang);
  FrameStrings s;
  s.saveTitle = Read(file, {keys::kStrSaveTitle, "保存路径设置", "Setup Save Path"}, lang);
  // The two mainTitle defaults differ, so the default window title changes with the language.
  s.mainTitle = Read(file, {keys::kStrMainTitle, "USB2.0 Camera", "Calvet Camera"}, lang);
  s.videoTitle = Read(file, {keys::kStrVideoTitle, "视频设备", "Video Capture"}, lang);
  // The path caption's buffer depends on the language: 512 with Chinese defaults, 256 otherwise.
  s.path = Read(file, {keys::kStrPath, "保存路径为:", "Saving Path: ", chinese ? 512u : 256u},
                lang);
  // The menu texts from here on are read with a 512 buffer.
  s.idmSave = Read(
      file, {keys::kStrIDMSave, "采集图像保存路径...", "Set Capture Image Save Path...", 512},
      lang);
  s.idmOnTop = Read(file, {keys::kStrIDMOnTop, "总在最上方", "Always On the Top", 512}, lang);
  s.idmExit = Read(file, {keys::kStrIDMExit, "退出", "Exit", 512}, lang);
  s.toolMenu = Read(file, {keys::kStrToolMenu, "工具", "Tools", 512}, lang);
  return s;
}

QString AboutMenuText(std::uint16_t languageId) {
  // Not read from the file, so no stored value can override it. In Qt menus, "&" marks A as the
  // mnemonic in both forms.
  return UsesChineseDefaults(languageId) ? QStringLiteral("关于 TORVEN(&A)...")
                                         : QStringLiteral("&About TORVEN...");
}

}  // namespace orvix::profile
