// The element's frame callback: on the library's capture thread, copies each picture into a
// buffer from the negotiated pool (the one copy a frame costs), rows top first, stamps it with
// the running time of its arrival and a frame number, and leaves it in the mailbox.
//
// configure() and reset() run only while no view runs (the callback cannot be inside then).
#pragma once

#include <atomic>
#include <cstdint>

#include <gst/gst.h>

#include "frame_mailbox.h"
#include "picture_layout.h"

namespace kelm::gst {

class FrameDelivery {
 public:
  FrameDelivery(GstElement* element, FrameMailbox& mailbox) : element_(element), mailbox_(mailbox) {}
  ~FrameDelivery();
  FrameDelivery(const FrameDelivery&) = delete;
  FrameDelivery& operator=(const FrameDelivery&) = delete;

  void configure(const PictureLayout& layout, GstBufferPool* pool);  // refs the pool
  void reset();                                                      // drops the pool

  static void on_frame(std::uint8_t* picture, std::int32_t* point, void* self);

  // Mean time between frames over the last frames, 0 before there are two; any thread.
  GstClockTime frame_interval() const { return interval_.load(std::memory_order_relaxed); }
  // Frames the camera delivered that never reached the mailbox or were replaced there.
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void deliver(const std::uint8_t* picture);
  GstClockTime running_time() const;

  GstElement* element_;
  FrameMailbox& mailbox_;
  PictureLayout layout_;
  GstBufferPool* pool_ = nullptr;
  std::uint64_t next_offset_ = 0;  // capture thread only (and configure)
  bool discont_ = true;
  GstClockTime last_arrival_ = GST_CLOCK_TIME_NONE;
  std::atomic<GstClockTime> interval_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace kelm::gst
