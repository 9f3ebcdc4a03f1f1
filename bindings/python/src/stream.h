// `for frame in cam.stream()`: frames from the camera's live view, taken from its queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "camera.h"
#include "frame_sinks.h"

namespace kelm::python {

class Stream {
 public:
  Stream(std::shared_ptr<Camera> camera, std::size_t max_queue, bool rgb, std::chrono::milliseconds timeout);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Interpreter lock released. The next frame; nothing once the stream is closed. Throws
  // BindingError("Timeout") when no frame comes within the timeout.
  std::optional<FrameQueue::Frame> next(const Interrupted& interrupted);
  void close();
  bool closed() const { return !queue_; }
  std::uint64_t dropped() const { return dropped_at_close_ + (queue_ ? queue_->dropped() : 0); }
  float frame_rate();
  const std::shared_ptr<FrameQueue>& queue() const { return queue_; }

 private:
  std::shared_ptr<Camera> camera_;
  std::shared_ptr<FrameQueue> queue_;
  std::chrono::milliseconds timeout_;
  std::uint64_t dropped_at_close_ = 0;
};

}  // namespace kelm::python
