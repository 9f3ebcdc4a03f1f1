// What the panel needs of card auto-detection (the card image window and its worker), which
// plugs in through PanelPlugins. GUI thread only.
#pragma once

#include <QString>

namespace orvix {
struct ViewPlacement;
}

namespace orvix::panel {

class CardDetector {
 public:
  virtual ~CardDetector() = default;
  // The card image window's picture format (8 or 24 bits per pixel).
  virtual void SetFormat(int width, int height, int bitsPerPixel) = 0;
  // Moves the card image window and repaints it.
  virtual void Place(const ViewPlacement& placement) = 0;
  // Writes the current card picture; true on success.
  virtual bool SaveBmp(const QString& fileName) = 0;
  // Card mode on: stops the live view (through the panel's SetPlayState), shows the card image
  // window at the view's placement and starts one worker; off: stops the worker (bounded wait),
  // hides the window and restarts the view. The panel has set state().cardDetect before.
  virtual void SetDetection(bool on) = 0;
};

}  // namespace orvix::panel
