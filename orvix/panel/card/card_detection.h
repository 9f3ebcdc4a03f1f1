// The card mode of the control panel: while it is on, the live view is stopped, the card window
// stands where the view stood, and a worker shows every card the device reports; with automatic
// saving each picture is saved under the next still-picture name, on the GUI thread.
//
// The panel owns it (only when a camera is open), hands over what the worker needs and keeps it
// current (capture record, raw capture, automatic save), and plugs in its play state and file
// naming through PanelHooks. GUI thread.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>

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
    std::function<QString()> nextStillName;        // the next BMP still-picture name
    std::function<void()> advanceStillIndex;       // after a picture was saved under it
  };

  CardDetection(CameraSession& session, PanelHooks hooks, QObject* parent = nullptr);
  ~CardDetection() override;  // the worker stops before the window goes

  // The flag first; on: stop the view, show the window, start one worker (a second call keeps
  // it); off: stop and join the worker, hide the window, restart the view.
  void SetCardDetection(bool on);
  bool isOn() const { return on_; }

  CardImageWindow& window() const { return *window_; }
  // 8 bits when the panel captures raw or in black and white, else 24.
  bool SetFormat(int width, int height, int depth);
  void setCaptureRecord(const CaptureRecord& record);
  void setCaptureRaw(bool on) { settings_.captureRaw = on; }
  void setSaveAutoDetect(bool on) { settings_.saveAutoDetect = on; }

  // Saves the shown picture under the next still name and advances the index on success (the
  // snapshot button while the mode is on, and each automatic save).
  bool SaveCardPicture();

 signals:
  void cardSaved(const QString& fileName);

 private:
  CameraSession& session_;
  PanelHooks hooks_;
  bool on_ = false;
  CardWorkerSettings settings_;
  std::unique_ptr<CardImageWindow> window_;
  std::unique_ptr<CardWorker> worker_;  // after what it borrows, so it goes first
};

}  // namespace orvix
