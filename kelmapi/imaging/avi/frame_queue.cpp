#include "frame_queue.h"

#include <cstring>
#include <new>

namespace kelm {

namespace {
// The consumer re-checks its predicate at this pace; close() notifies, so this only bounds the
// wait in form, not in practice.
constexpr auto kConsumerSlice = std::chrono::milliseconds(200);
}  // namespace

FrameQueue::FrameQueue(std::size_t slots, std::size_t slot_bytes)
    : slots_(slots == 0 ? 1 : slots), slot_bytes_(slot_bytes) {
  // Zeroed now, so the pages are mapped before recording: otherwise the first turn of the queue
  // pays a page fault per 4 KiB on the capture thread.
  for (Slot& s : slots_) s.data.reset(new std::uint8_t[slot_bytes == 0 ? 1 : slot_bytes]());
}

FrameQueue::PushResult FrameQueue::push(const std::uint8_t* data, std::size_t bytes,
                                        std::chrono::milliseconds stall_limit) {
  if (bytes > slot_bytes_) bytes = slot_bytes_;
  std::size_t index;
  {
    std::unique_lock lock(mutex_);
    const bool ready = not_full_.wait_for(lock, stall_limit,
                                          [&] { return closed_ || count_ < slots_.size(); });
    if (closed_) return PushResult::kClosed;
    if (!ready) return PushResult::kStalled;
    index = (head_ + count_) % slots_.size();
    filling_ = true;
  }
  // The reserved slot is ours alone: the consumer sees only the first count_ slots.
  std::memcpy(slots_[index].data.get(), data, bytes);
  slots_[index].bytes = bytes;
  {
    std::lock_guard lock(mutex_);
    filling_ = false;
    ++count_;
  }
  not_empty_.notify_one();
  copied_.notify_all();
  return PushResult::kQueued;
}

bool FrameQueue::reshape(std::size_t slot_bytes) {
  std::lock_guard lock(mutex_);
  // The consumer looks into a slot only while a frame is queued; with none, every slot is free.
  if (count_ != 0 || filling_) return false;
  std::vector<std::unique_ptr<std::uint8_t[]>> fresh;
  try {
    for (std::size_t i = 0; i < slots_.size(); ++i)
      fresh.emplace_back(new std::uint8_t[slot_bytes == 0 ? 1 : slot_bytes]());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i].data = std::move(fresh[i]);
  slot_bytes_ = slot_bytes;
  return true;
}

bool FrameQueue::front(const std::uint8_t*& data, std::size_t& bytes) {
  std::unique_lock lock(mutex_);
  while (count_ == 0 && !(closed_ && !filling_)) not_empty_.wait_for(lock, kConsumerSlice);
  if (count_ == 0) return false;
  data = slots_[head_].data.get();
  bytes = slots_[head_].bytes;
  return true;
}

void FrameQueue::pop() {
  {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return;
    head_ = (head_ + 1) % slots_.size();
    --count_;
  }
  not_full_.notify_one();
}

void FrameQueue::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  not_full_.notify_all();
  not_empty_.notify_all();
  // A copy in progress is a frame the producer already counted as taken; let it land. It is one
  // memcpy of a picture, so this wait is short.
  copied_.wait(lock, [&] { return !filling_; });
}

bool FrameQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t FrameQueue::queued() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace kelm
