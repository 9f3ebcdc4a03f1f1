// The streaming threads of one view and the frames they pass along.
//
//   fetch thread    sends the frame command into one raw buffer while the frame in the other is
//                   being converted and handed on, so the link never idles; it runs at most one
//                   frame ahead, so a change made while frame k is handed on reaches frame k+2;
//   capture thread  runs the per-frame sequence (FrameStages::process) on each fetched frame, in
//                   fetch order, once the display has let go of the previous picture;
//   display thread  shows each finished picture (FrameStages::display);
//   timer thread    turns the frame counter into the frame rate every 2000 ms.
//
// Threads: start, stop and frame_rate on the caller's thread. The stages are called on the
// pipeline's threads. Every wait is bounded; stop sets the flag, cancels the transfer in flight,
// joins every thread and only then lets the link carry other traffic again.
// mutex_ is a leaf: it is never held while a stage runs or the device link is used (the stages
// take the view lock themselves; the fetch thread takes the link's lock only in frame_command).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "frame_request.h"
#include "frame_stamp.h"
#include "kelmapi.h"

namespace kelm {

class StreamSettings;
class DeviceSession;

// One fetched raw frame as the capture thread gets it; valid during process().
struct RawFrame {
  std::uint8_t* data = nullptr;
  std::size_t bytes = 0;  // Width x Height of the request it was fetched with
  FrameRequest request;   // Buffer points at data
  FrameStamp stamp;
};

class FrameStages {
 public:
  virtual ~FrameStages() = default;
  // Capture thread: corrects, converts and hands on one frame. True when a picture was made.
  virtual bool process(RawFrame& frame) = 0;
  // Display thread: shows the picture the last successful process() made.
  virtual void display() = 0;
  // Fetch thread, outside the view lock, just before each frame's stamp and command: device
  // commands this frame must already show.
  virtual void before_fetch() {}
};

class FramePipeline {
 public:
  static constexpr std::size_t kRawBufferBytes = kLargestFrameBytes;  // 6 MiB
  // One buffer in transfer while the other is converted. A third would let the fetch run two
  // frames ahead of the callback, and every change would reach the pictures a frame later.
  static constexpr int kRawBuffers = 2;

  // link may be null (no device): the pipeline then runs without frames.
  FramePipeline(DeviceSession* link, StreamSettings& settings,
                const std::atomic<std::uint64_t>& device_generation, FrameStages& stages);
  ~FramePipeline();  // stops
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // The raw buffers, once for the view's life. False when memory runs out.
  bool allocate();
  // Starts the threads: frame rate 0 until the first tick. 0; 2 without raw buffers.
  KelmStatus start();
  // Ends every thread; no stage runs after it returns. Harmless when stopped.
  void stop();
  bool running() const { return running_; }

  float frame_rate() const { return rate_.load(std::memory_order_relaxed); }
  // True on the pipeline's own threads (a callback must not stop or pause them).
  bool on_own_thread() const;
  // True on the capture thread, which holds the view lock while it runs the stages.
  bool on_capture_thread() const;

 private:
  enum class SlotState { Free, Filling, Filled, Processing };
  struct Slot {
    std::unique_ptr<std::uint8_t[]> buffer;
    SlotState state = SlotState::Free;
    RawFrame frame;
  };

  void fetch_loop();
  void capture_loop();
  void display_loop();
  void timer_loop();
  // Waits (bounded steps) until pred holds or the pipeline stops; false when stopping.
  template <typename Pred>
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Pred pred);
  void recover_link();

  DeviceSession* link_;
  StreamSettings& settings_;
  const std::atomic<std::uint64_t>& device_generation_;
  FrameStages& stages_;

  std::mutex mutex_;
  std::condition_variable slot_cv_;     // a slot changed state
  std::condition_variable picture_cv_;  // picture_ready_ changed
  std::condition_variable stop_cv_;     // stop_ set (timer and retry pauses)
  std::array<Slot, kRawBuffers> slots_;
  bool picture_ready_ = false;  // processed, not yet shown: the converter's picture is lent out
  bool stop_ = false;

  std::atomic<std::uint32_t> frames_{0};
  std::atomic<float> rate_{0.0f};
  bool running_ = false;  // caller's thread only

  std::thread fetch_thread_;
  std::thread capture_thread_;
  std::thread display_thread_;
  std::thread timer_thread_;
};

}  // namespace kelm
