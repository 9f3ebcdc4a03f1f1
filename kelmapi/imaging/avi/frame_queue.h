// FrameQueue: a bounded ring of frame slots between one producer (the capture thread appending a
// picture) and one consumer (the recording's writer thread). All slots are allocated up front, so
// steady-state recording allocates nothing; a full queue makes the producer wait for the writer
// instead of dropping the frame.
//
// Ending: close() refuses further frames and wakes everyone; the consumer still takes every
// frame queued before it. close() returns only when no push is copying into a slot, so the
// caller may then treat the queue's contents as final.
//
// Locking: one internal mutex; it is the innermost lock of the recorder (taken last, never held
// while calling out).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kelm {

class FrameQueue {
 public:
  enum class PushResult {
    kQueued,   // the frame is in a slot and will be handed to the consumer
    kClosed,   // the queue was closed (before or while waiting); the frame was not taken
    kStalled,  // no slot came free within the stall limit; the frame was not taken
  };

  // A queue of `slots` slots of `slot_bytes` each. Throws std::bad_alloc when they cannot be had.
  FrameQueue(std::size_t slots, std::size_t slot_bytes);
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Producer (one thread at a time): copies `bytes` (at most slot_bytes) into the next free slot,
  // waiting up to `stall_limit` for one while all are full.
  PushResult push(const std::uint8_t* data, std::size_t bytes, std::chrono::milliseconds stall_limit);

  // Producer, while nothing is queued: gives every slot `slot_bytes`. False (the queue unchanged)
  // when a frame is queued or the memory cannot be had.
  bool reshape(std::size_t slot_bytes);

  // Consumer: the oldest queued frame, waiting for one while the queue is open. False once the
  // queue is closed and empty. The frame stays valid (its slot stays taken) until pop().
  bool front(const std::uint8_t*& data, std::size_t& bytes);
  void pop();

  // Any thread. Idempotent.
  void close();

  bool closed() const;
  std::size_t queued() const;
  std::size_t capacity() const { return slots_.size(); }

 private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t bytes = 0;
  };

  std::vector<Slot> slots_;
  std::size_t slot_bytes_;  // changed only by reshape(), under mutex_

  mutable std::mutex mutex_;
  std::condition_variable not_full_;   // a slot came free, or the queue closed
  std::condition_variable not_empty_;  // a frame was queued, or the queue closed
  std::condition_variable copied_;     // a push finished copying
  std::size_t head_ = 0;               // oldest queued slot
  std::size_t count_ = 0;              // queued frames, the slot under copy not included
  bool filling_ = false;               // a push is copying into slot (head_ + count_)
  bool closed_ = false;
};

}  // namespace kelm
