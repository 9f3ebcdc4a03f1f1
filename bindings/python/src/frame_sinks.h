// Where the library's frame callback delivers, on its capture thread and inside its view lock:
// a live stream's queue and the watch on a focus search. Nothing here takes the interpreter lock.
//
// Lock order: the library's view lock, then FrameSinks::m_, then FrameQueue::m_ or
// FocusWatch::m_. Python's thread takes the last three only with nothing else held, and never
// while waiting for the interpreter lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "picture.h"

namespace kelm::python {

// A stream's frames between the capture thread and Python: at most `capacity` queued, the
// oldest dropped (and counted) when Python falls behind; pixel buffers are reused, so the capture
// thread neither waits for Python nor allocates while Python keeps up.
class FrameQueue {
 public:
  struct Frame {
    std::unique_ptr<std::uint8_t[]> pixels;  // top row first: (H, W, 3) or (H, W)
    std::uint64_t sequence = 0;
    double timestamp = 0;  // seconds on the monotonic clock (Python's time.monotonic())
  };

  FrameQueue(PictureGeometry picture, std::size_t capacity, bool rgb);
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Capture thread: copies the picture into a free buffer, or into the oldest queued one.
  void push(const std::uint8_t* picture, std::uint64_t sequence, double timestamp);
  // Any thread, interpreter lock released: the oldest frame, waiting at most `limit`; nothing on
  // timeout or once closed and drained.
  std::optional<Frame> pop(std::chrono::milliseconds limit);
  // Takes back a frame's pixels when its array goes away.
  void recycle(std::unique_ptr<std::uint8_t[]> pixels);
  // No more frames: a waiting pop returns, later pushes are ignored.
  void close();

  std::uint64_t dropped() const;
  const PictureGeometry& picture() const { return picture_; }
  std::size_t frame_bytes() const { return frame_bytes_; }
  bool rgb() const { return rgb_; }

 private:
  std::unique_ptr<std::uint8_t[]> take_buffer();  // with m_ held

  const PictureGeometry picture_;
  const std::size_t capacity_;
  const bool rgb_;
  const std::size_t frame_bytes_;
  mutable std::mutex m_;
  std::condition_variable ready_;
  std::deque<Frame> queued_;
  std::vector<std::unique_ptr<std::uint8_t[]>> free_;
  std::uint64_t dropped_ = 0;
  bool closed_ = false;
};

// The library's focus search ends without a report; while it runs, it marks the focus window on
// every picture. The search has ended once pictures come unmarked again.
class FocusWatch {
 public:
  explicit FocusWatch(PictureGeometry picture) : picture_(picture) {}
  void see(const std::uint8_t* picture);  // capture thread
  // True once the search has ended; false when `limit` passed first.
  bool wait(std::chrono::milliseconds limit);
  int marked_frames() const;

 private:
  bool marked(const std::uint8_t* picture) const;

  const PictureGeometry picture_;
  mutable std::mutex m_;
  std::condition_variable changed_;
  int marked_ = 0;
  int unmarked_run_ = 0;
  bool ended_ = false;
};

class FrameSinks {
 public:
  // The library's frame callback; `self` is the FrameSinks.
  static void on_frame(std::uint8_t* picture, std::int32_t* point, void* self);

  // Caller's thread, when a view starts: frames count from 0.
  void restart();
  void attach(std::shared_ptr<FrameQueue> queue);
  void detach_queue();
  void watch(FocusWatch* focus);  // null: none
  // Frames delivered since start().
  std::uint64_t frames() const { return frames_.load(std::memory_order_acquire); }

 private:
  std::mutex m_;
  std::shared_ptr<FrameQueue> queue_;
  FocusWatch* focus_ = nullptr;
  std::atomic<std::uint64_t> frames_{0};
};

}  // namespace kelm::python
