#include "orvix/panel/card/card_worker.h"

#include <chrono>
#include <condition_variable>

#include "orvix/panel/card/card_image_window.h"
#include "orvix/session/camera_session.h"

namespace orvix {

namespace {

// Bit operations of the card detector.
constexpr int kArm = 10;
constexpr int kPoll = 4;
constexpr int kAcknowledge = 12;
constexpr int kEnd = 11;
constexpr std::uint8_t kCardPresent = 0x83;
// The device paces a working poll itself; a failing one (camera gone) answers at once, so wait
// this long before asking again.
constexpr auto kRetryAfterFailure = std::chrono::milliseconds(100);
// The largest frame the camera delivers.
constexpr std::size_t kMaxPixels = 2048 * 1536;

}  // namespace

CardWorker::CardWorker(CameraSession& session, CardImageWindow& window, CardWorkerSettings& settings,
                       std::function<void()> onCaptured)
    : session_(session),
      window_(window),
      settings_(settings),
      on_captured_(std::move(onCaptured)),
      raw_(kMaxPixels),
      rgb_(kMaxPixels * 3),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

CardWorker::~CardWorker() {
  thread_.request_stop();
  thread_.join();
}

void CardWorker::Run(std::stop_token stop) {
  std::uint8_t state = 0;
  session_.bitOperation(0, &state, kArm);
  std::mutex pause_mutex;
  std::condition_variable_any pause;
  while (!stop.stop_requested()) {
    state = 0;
    if (session_.bitOperation(0, &state, kPoll) != StatusOk) {
      std::unique_lock lock(pause_mutex);
      pause.wait_for(lock, stop, kRetryAfterFailure, [] { return false; });
      continue;
    }
    if (state != kCardPresent) continue;
    ShowCard();
    state = 0;
    session_.bitOperation(0, &state, kAcknowledge);
  }
  session_.bitOperation(0, &state, kEnd);
}

void CardWorker::ShowCard() {
  CaptureRecord record;
  {
    std::lock_guard lock(settings_.mutex);
    record = settings_.record;
  }
  record.Buffer = raw_.data();
  // A failed fetch still shows what the buffer holds, as the device's own tools do.
  if (settings_.captureRaw) {
    session_.rawFrame(record);
    window_.SetImage(raw_.data(), raw_.size());
  } else {
    session_.rgbFrame(record, rgb_.data());
    window_.SetImage(rgb_.data(), rgb_.size());
  }
  cards_.fetch_add(1);
  if (settings_.saveAutoDetect && on_captured_) on_captured_();
}

}  // namespace orvix
