// Card detection as the control panel plugs it in: the card mode over the panel's camera,
// state and actions. The panel sets its card flag before switching; the mode stops and restarts
// the view through the panel, and each automatically saved card goes through the panel's
// snapshot, which saves the card picture under the next still name. GUI thread.
#pragma once

#include <memory>

#include "orvix/panel/card/card_detection.h"
#include "orvix/panel/card_detector.h"

namespace orvix::panel {

class ControlPanel;

class PanelCardDetector : public CardDetector {
 public:
  explicit PanelCardDetector(ControlPanel& panel);
  ~PanelCardDetector() override;

  void SetFormat(int width, int height, int bitsPerPixel) override;
  void Place(const ViewPlacement& placement) override;
  bool SaveBmp(const QString& fileName) override;
  void SetDetection(bool on) override;

  CardDetection& mode() { return *mode_; }

 private:
  // What the worker reads on each pass: the record, raw capture, automatic save.
  void ShareState();

  ControlPanel& panel_;
  std::unique_ptr<CardDetection> mode_;
  int width_ = -1;
  int height_ = -1;
  int bits_ = -1;
};

std::unique_ptr<CardDetector> MakePanelCardDetector(ControlPanel& panel);

}  // namespace orvix::panel
