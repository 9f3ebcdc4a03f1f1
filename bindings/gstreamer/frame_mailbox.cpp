/*
 * Implements the one-slot handoff: put() swaps a new buffer into frame_, take() waits on cv_ for a
 * frame, loop results or flushing, and set_flushing() wakes every waiter and drops what is held.
 * Buffers are unreffed only after m_ is released.
 */
#include "frame_mailbox.h"

namespace kelm::gst {

FrameMailbox::~FrameMailbox() { clear(); }

bool FrameMailbox::put(GstBuffer* buffer) {
  GstBuffer* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (flushing_) {
      old = buffer;
    } else {
      old = frame_;
      frame_ = buffer;
    }
  }
  cv_.notify_one();
  // Unref outside the lock: returning a buffer to its pool takes the pool's lock.
  if (old) gst_buffer_unref(old);
  // While flushing, old is the incoming buffer itself, so it is unreffed and false is returned;
  // true means an untaken frame was replaced and dropped.
  return old != nullptr && old != buffer;
}

void FrameMailbox::put_white_balance(std::uint32_t result) {
  {
    std::lock_guard<std::mutex> lock(m_);
    results_.white_balance = result;
  }
  cv_.notify_one();
}

void FrameMailbox::put_exposure(std::int32_t result) {
  {
    std::lock_guard<std::mutex> lock(m_);
    results_.exposure = result;
  }
  cv_.notify_one();
}

FrameMailbox::Wait FrameMailbox::take(std::chrono::milliseconds limit, GstBuffer** buffer,
                                      AutoResults* results) {
  std::unique_lock<std::mutex> lock(m_);
  const bool ready = cv_.wait_for(lock, limit, [this] { return flushing_ || frame_ || results_.any(); });
  // Flushing is checked first, so it wins even when a frame is waiting.
  if (flushing_) return Wait::Flushing;
  if (!ready) return Wait::Timeout;
  // Results go out first; a waiting frame stays for the next take().
  if (results_.any()) {
    *results = results_;
    results_ = {};
    return Wait::Results;
  }
  *buffer = frame_;
  frame_ = nullptr;
  return Wait::Frame;
}

void FrameMailbox::set_flushing(bool on) {
  {
    std::lock_guard<std::mutex> lock(m_);
    flushing_ = on;
  }
  cv_.notify_all();
  if (on) clear();
}

void FrameMailbox::clear() {
  GstBuffer* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_);
    old = frame_;
    frame_ = nullptr;
    results_ = {};
  }
  if (old) gst_buffer_unref(old);
}

}  // namespace kelm::gst
