/*
 * Stream opens the camera's frame queue when built and closes it when destroyed or closed. next()
 * waits in slices of at most 100 ms, so between waits it can notice a closed camera, the deadline
 * and an interrupt. Once closed, queue_ is null: next() returns nothing and frame_rate throws.
 * dropped() keeps the queue's count taken at close.
 */
#include "stream.h"

#include "status_error.h"

namespace kelm::python {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kWaitSlice{100};  // between questions to Python (Ctrl-C)
}  // namespace

Stream::Stream(std::shared_ptr<Camera> camera, std::size_t max_queue, bool rgb,
               std::chrono::milliseconds timeout)
    : camera_(std::move(camera)), timeout_(timeout) {
  queue_ = camera_->open_stream(max_queue, rgb);
}

Stream::~Stream() { close(); }

std::optional<FrameQueue::Frame> Stream::next(const Interrupted& interrupted) {
  if (!queue_) return std::nullopt;
  const auto deadline = Clock::now() + timeout_;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Each wait is the time left, capped at one slice. With 250 ms left the waits are 100, 100 and
    // 50; after the third the deadline has passed and the timeout is thrown.
    if (auto f = queue_->pop(std::clamp(left, std::chrono::milliseconds(0), kWaitSlice))) return f;
    if (camera_->closed()) {
      close();
      return std::nullopt;
    }
    if (Clock::now() >= deadline)
      throw BindingError("Timeout", "no frame from the live view within " + std::to_string(timeout_.count()) + " ms");
    if (interrupted && interrupted()) throw BindingError("KeyboardInterrupt", "interrupted");
  }
}

void Stream::close() {
  if (!queue_) return;
  camera_->close_stream(queue_);
  dropped_at_close_ = queue_->dropped();
  queue_.reset();
}

float Stream::frame_rate() {
  if (!queue_) throw BindingError("InvalidState", "the stream is closed");
  return camera_->frame_rate();
}

}  // namespace kelm::python
