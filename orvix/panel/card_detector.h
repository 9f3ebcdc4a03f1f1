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
  // True while the detection worker exists.
  virtual bool Running() const = 0;
  // Moves the card image window to the placement, shows it and starts the worker, which runs
  // while the panel's state().cardDetect is set and has the panel's OnCardCaptured run on the
  // GUI thread after each card when bSaveAutoDetect is set.
  virtual void Start(const ViewPlacement& placement) = 0;
  // Waits for the worker to end (the panel has cleared cardDetect; at most 2000 ms), releases
  // it and hides the window.
  virtual void Stop() = 0;
};

}  // namespace orvix::panel
