// The card mode of the control panel: while it is on, the live view is stopped, the card window
// stands where the view stood, and a worker shows every card the device reports; with automatic
// saving the panel is told on the GUI thread after each card, and saves the picture.
//
// Its owner (only when a camera is open) hands over what the worker needs and keeps it current
// (capture record, raw capture, automatic save), and plugs in the panel's play state, the view's
// placement and the saving through PanelHooks. GUI thread.
#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <memory>

#include "orvix/panel/card/card_worker.h"
#include "orvix/session/capture_record.h"

namespace orvix {

class CameraSession;
class CardImageWindow;

class CardDetection : public QObject {
  Q_OBJECT

 public:
  struct PanelHooks {
    std::function<void(bool play)> setPlayState;  // false stops the live view
    std::function<QRect()> viewPlacement;          // where the live view stands
    std::function<void()> cardCaptured;            // a card was shown and is to be saved
  };

  CardDetection(CameraSession& session, PanelHooks hooks, QObject* parent = nullptr);
  ~CardDetection() override;  // the worker stops before the window goes

  // The flag first; on: stop the view, show the window, start one worker (a second call keeps
  // it); off: stop and join the worker, hide the window, restart the view.
  void SetCardDetection(bool on);
  bool isOn() const { return on_; }

  // The two halves for a panel that runs the sequence itself. Start: the window to the
  // placement, shown, and a worker started (none when one runs). Stop: the worker stopped and
  // joined, the window hidden.
  void Start(const QRect& placement);
  void Stop();
  bool running() const { return worker_ != nullptr; }

  CardImageWindow& window() const { return *window_; }
  // 8 bits when the panel captures raw or in black and white, else 24.
  bool SetFormat(int width, int height, int depth);
  void setCaptureRecord(const CaptureRecord& record);
  void setCaptureRaw(bool on) { settings_.captureRaw = on; }
  void setSaveAutoDetect(bool on) { settings_.saveAutoDetect = on; }

 private:
  CameraSession& session_;
  PanelHooks hooks_;
  bool on_ = false;
  CardWorkerSettings settings_;
  std::unique_ptr<CardImageWindow> window_;
  std::unique_ptr<CardWorker> worker_;  // after what it borrows, so it goes first
};

}  // namespace orvix
