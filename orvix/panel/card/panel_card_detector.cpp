/*
 * Fits CardDetection to the control panel. The hooks route play state, view placement and
 * automatic saving to the panel. ShareState copies the panel's capture record and its raw and
 * auto-save flags into the mode before each format change and each switch, so the worker reads
 * current values.
 */
#include "orvix/panel/card/panel_card_detector.h"

#include "orvix/panel/card/card_image_window.h"
#include "orvix/panel/control_panel.h"

namespace orvix::panel {

PanelCardDetector::PanelCardDetector(ControlPanel& panel) : panel_(panel) {
  CardDetection::PanelHooks hooks;
  hooks.setPlayState = [this](bool play) { panel_.SetPlayState(play); };
  hooks.viewPlacement = [this] {
    // Read each time the mode turns on, from the panel's saved video rectangle.
    const profile::PanelSettings& s = panel_.state().settings;
    return QRect(s.VideoLeft, s.VideoTop, s.VideoWidth, s.VideoHeight);
  };
  // Reached on the GUI thread through CardDetection's queued post, only while the mode is still
  // on.
  hooks.cardCaptured = [this] { panel_.Snapshot(); };
  mode_ = std::make_unique<CardDetection>(panel_.session(), std::move(hooks));
  // Filled before any worker can start, since the worker reads these settings for each card.
  ShareState();
}

PanelCardDetector::~PanelCardDetector() = default;

void PanelCardDetector::ShareState() {
  const PanelState& state = panel_.state();
  // The record is copied under the mode's lock; the two flags are atomics that the worker loads
  // for each card.
  mode_->setCaptureRecord(state.capInfo);
  mode_->setCaptureRaw(state.settings.bCaptureRaw);
  mode_->setSaveAutoDetect(state.settings.bSaveAutoDetect);
}

void PanelCardDetector::SetFormat(int width, int height, int bitsPerPixel) {
  ShareState();
  // The panel calls this after every display change; keep the shown card when nothing changed.
  if (width == width_ && height == height_ && bitsPerPixel == bits_) return;
  width_ = width;
  height_ = height;
  bits_ = bitsPerPixel;
  mode_->SetFormat(width, height, bitsPerPixel);
}

// Moves only the window; Start places it again from the view's placement when the mode turns on.
void PanelCardDetector::Place(const ViewPlacement& placement) {
  CardImageWindow& window = mode_->window();
  window.move(placement.Left, placement.Top);
  window.resize(placement.Width, placement.Height);
  window.update();
}

bool PanelCardDetector::SaveBmp(const QString& fileName) { return mode_->window().SaveBmp(fileName) == 1; }

void PanelCardDetector::SetDetection(bool on) {
  // Refreshed first, so a worker started by this call sees the current record and flags.
  ShareState();
  mode_->SetCardDetection(on);
}

std::unique_ptr<CardDetector> MakePanelCardDetector(ControlPanel& panel) {
  return std::make_unique<PanelCardDetector>(panel);
}

}  // namespace orvix::panel
