// The thread of the card mode: arms the device's card detection, polls it, and for every card
// fetches one frame into the card window; it ends detection when asked to stop. Destroying the
// worker stops it and joins it, so it never outlives what it borrows (the session, the window,
// the shared settings), however long the library call in flight takes. Each library call is
// bounded by the transport's own time limits.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "orvix/session/capture_record.h"

namespace orvix {

class CameraSession;
class CardImageWindow;

// What the panel shares with the worker; owned by the card mode, which outlives the worker.
// Lock order: mutex is a leaf (nothing is called under it).
struct CardWorkerSettings {
  std::atomic<bool> captureRaw{false};
  std::atomic<bool> saveAutoDetect{false};
  std::mutex mutex;
  CaptureRecord record;  // guarded by mutex; its Buffer is not used by the worker
};

class CardWorker {
 public:
  // onCaptured runs on the worker thread after a card was shown while saveAutoDetect is on: it
  // must only post.
  CardWorker(CameraSession& session, CardImageWindow& window, CardWorkerSettings& settings,
             std::function<void()> onCaptured);
  ~CardWorker();  // requests the stop and joins
  CardWorker(const CardWorker&) = delete;
  CardWorker& operator=(const CardWorker&) = delete;

  int cardsSeen() const { return cards_.load(); }

 private:
  void Run(std::stop_token stop);
  void ShowCard();

  CameraSession& session_;
  CardImageWindow& window_;
  CardWorkerSettings& settings_;
  std::function<void()> on_captured_;
  // The worker's own frame buffers: the panel keeps using its buffers on the GUI thread.
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> rgb_;
  std::atomic<int> cards_{0};
  std::jthread thread_;  // last: started after, and stopped before, everything above
};

}  // namespace orvix
