// The interface texts kept in MRV.INI: each has a Chinese and an English default; a value in
// the file wins whatever the language. They are read, never written.
#pragma once

#include <QString>

#include <cstdint>

namespace orvix::profile {

class SettingsFile;

// The control panel's captions and message texts.
struct PanelStrings {
  QString noDevice, title, property, stillCapture, rGain, gGain, bGain, exposure, gamma,
      saveSetting, blackBalance, previewCal, saveCal, colorAjust, preSetting;
};

// The frame window's texts. strMainTitle is also written back when the frame closes.
struct FrameStrings {
  QString saveTitle, mainTitle, videoTitle, path, idmSave, idmOnTop, idmExit, toolMenu;
};

PanelStrings LoadInterfaceStrings(const SettingsFile& file, std::uint16_t languageId);
FrameStrings LoadFrameStrings(const SettingsFile& file, std::uint16_t languageId);

// The about item's text (a program resource, not in the file).
QString AboutMenuText(std::uint16_t languageId);

}  // namespace orvix::profile
