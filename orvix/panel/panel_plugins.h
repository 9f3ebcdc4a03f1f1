// The pieces that plug into the control panel from elsewhere: the two settings dialogs and card
// detection. Each may be empty; the panel then does its own part of the action and no more.
#pragma once

#include <functional>
#include <memory>

namespace orvix::panel {

class CardDetector;
class ControlPanel;

struct PanelPlugins {
  // "通用设置": runs the general settings dialog modally (after the panel has switched noise
  // detection and the line profile off).
  std::function<void(ControlPanel&)> runGeneralSettings;
  // "特殊设置": runs the special settings dialog modally.
  std::function<void(ControlPanel&)> runSpecialSettings;
  // Builds the card image window and its worker once the camera is open.
  std::function<std::unique_ptr<CardDetector>(ControlPanel&)> makeCardDetector;
};

// What the program plugs in; the one place to register a dialog or the card detector.
PanelPlugins DefaultPanelPlugins();

}  // namespace orvix::panel
