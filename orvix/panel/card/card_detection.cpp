/*
 * Switches the card mode on and off. Start places and shows the card window, then creates a
 * CardWorker over the session, the window and the shared settings. Stop clears the flag, destroys
 * the worker (which stops and joins its thread) and hides the window. SetCardDetection wraps both
 * halves with the panel's play state.
 */
#include "orvix/panel/card/card_detection.h"

#include "orvix/panel/card/card_image_window.h"

namespace orvix {

CardDetection::CardDetection(CameraSession& session, PanelHooks hooks, QObject* parent)
    : QObject(parent), session_(session), hooks_(std::move(hooks)), window_(std::make_unique<CardImageWindow>()) {
  window_->hide();
}

CardDetection::~CardDetection() {
  on_ = false;
  // The worker goes before the window because it holds a reference to it.
  worker_.reset();
  window_.reset();
}

void CardDetection::SetCardDetection(bool on) {
  on_ = on;
  if (on) {
    if (worker_) return;
    if (hooks_.setPlayState) hooks_.setPlayState(false);
    // Uses the view's placement when that hook is plugged in, else wherever the card window
    // already stands.
    Start(hooks_.viewPlacement ? hooks_.viewPlacement() : window_->geometry());
    return;
  }
  Stop();
  if (hooks_.setPlayState) hooks_.setPlayState(true);
}

void CardDetection::Start(const QRect& placement) {
  if (worker_) return;
  on_ = true;
  window_->move(placement.topLeft());
  window_->resize(placement.size());
  window_->showNormal();
  window_->update();
  // The worker thread calls this; with this object as context, the inner lambda runs later on the
  // GUI thread, where on_ is read.
  worker_ = std::make_unique<CardWorker>(session_, *window_, settings_, [this] {
    // Worker thread: only post; dropped if the mode is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // A card posted just before the mode went off is no longer the mode's to save.
          if (on_ && hooks_.cardCaptured) hooks_.cardCaptured();
        },
        Qt::QueuedConnection);
  });
}

void CardDetection::Stop() {
  on_ = false;
  worker_.reset();
  window_->hide();
}

bool CardDetection::SetFormat(int width, int height, int depth) {
  return window_->SetFormat(width, height, depth);
}

void CardDetection::setCaptureRecord(const CaptureRecord& record) {
  // The worker copies the record under this same lock for each card, so it never reads one
  // half-written.
  std::lock_guard lock(settings_.mutex);
  settings_.record = record;
}

}  // namespace orvix
