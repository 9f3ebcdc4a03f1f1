#include "frame_pipeline.h"

#include <new>

#include "device_session.h"
#include "stream_settings.h"
#include "trace.h"

namespace kelm {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each wait wakes at least this often, so a missed wake-up cannot hold a thread for long.
constexpr milliseconds kWaitStep{2000};
constexpr milliseconds kRateInterval{2000};
// After a failed transfer and a reopen: a pause before the next try, so an unplugged camera is
// not polled in a busy loop.
constexpr milliseconds kRetryPause{100};
// A responsive device finishes the exchange in flight within this; only a hanging one is cut
// off, since a cancelled exchange leaves a late reply for the next command to clear away.
constexpr milliseconds kStopGrace{300};

thread_local const FramePipeline* tls_pipeline = nullptr;
thread_local const FramePipeline* tls_capture = nullptr;

}  // namespace

FramePipeline::FramePipeline(DeviceSession* link, StreamSettings& settings,
                             const std::atomic<std::uint64_t>& device_generation, FrameStages& stages)
    : link_(link), settings_(settings), device_generation_(device_generation), stages_(stages) {}

FramePipeline::~FramePipeline() { stop(); }

bool FramePipeline::allocate() {
  for (Slot& s : slots_) {
    if (s.buffer) continue;
    s.buffer.reset(new (std::nothrow) std::uint8_t[kRawBufferBytes]);
    if (!s.buffer) return false;
  }
  return true;
}

bool FramePipeline::on_own_thread() const { return tls_pipeline == this; }

bool FramePipeline::on_capture_thread() const { return tls_capture == this; }

KelmStatus FramePipeline::start() {
  if (running_) return KELM_OK;
  for (const Slot& s : slots_)
    if (!s.buffer) return KELM_ERR_ARGUMENT;
  {
    std::lock_guard guard(mutex_);
    stop_ = false;
    picture_ready_ = false;
    for (Slot& s : slots_) s.state = SlotState::Free;
  }
  frames_ = 0;
  rate_ = 0.0f;
  running_ = true;
  timer_thread_ = std::thread([this] { timer_loop(); });
  display_thread_ = std::thread([this] { display_loop(); });
  capture_thread_ = std::thread([this] { capture_loop(); });
  fetch_thread_ = std::thread([this] { fetch_loop(); });
  return KELM_OK;
}

void FramePipeline::stop() {
  if (!running_) return;
  {
    std::lock_guard guard(mutex_);
    stop_ = true;
  }
  slot_cv_.notify_all();
  picture_cv_.notify_all();
  stop_cv_.notify_all();
  {
    std::unique_lock lock(mutex_);
    slot_cv_.wait_for(lock, kStopGrace, [&] {
      for (const Slot& s : slots_)
        if (s.state == SlotState::Filling) return false;
      return true;
    });
  }
  // A transfer still in flight waits for a hanging device, for seconds: end it now.
  if (link_) link_->cancel();
  for (std::thread* t : {&fetch_thread_, &capture_thread_, &display_thread_, &timer_thread_})
    if (t->joinable()) t->join();
  if (link_) link_->resume();
  running_ = false;
}

template <typename Pred>
bool FramePipeline::wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Pred pred) {
  while (!stop_ && !pred()) cv.wait_for(lock, kWaitStep);
  return !stop_;
}

void FramePipeline::fetch_loop() {
  tls_pipeline = this;
  if (!link_) return;  // no device: nothing to fetch
  std::size_t next = 0;
  for (;;) {
    Slot* slot = &slots_[next];
    {
      std::unique_lock lock(mutex_);
      if (!wait(lock, slot_cv_, [&] { return slot->state == SlotState::Free; })) return;
      slot->state = SlotState::Filling;
    }
    stages_.before_fetch();
    RawFrame& f = slot->frame;
    // Stamp before the request is sent: a change made after this instant is newer than the frame.
    f.stamp.device_generation = device_generation_.load();
    f.request = settings_.request(&f.stamp.request_generation);
    f.request.info.Buffer = slot->buffer.get();
    const std::uint64_t wanted = request_capacity(f.request);
    KelmStatus r = KELM_ERR_ARGUMENT;
    if (wanted == 0 || wanted > kRawBufferBytes) {
      // Never sent: the device would write past the raw buffer.
      KELM_TRACE("live frame %dx%d does not fit the raw buffer", f.request.info.Width,
                 f.request.info.Height);
    } else {
      f.data = slot->buffer.get();
      f.bytes = static_cast<std::size_t>(wanted);
      // The whole buffer: a reply larger than the frame but within it is taken as it comes.
      r = link_->frame_command(f.request, kRawBufferBytes);
    }
    {
      std::lock_guard guard(mutex_);
      slot->state = r == KELM_OK ? SlotState::Filled : SlotState::Free;
    }
    slot_cv_.notify_all();
    if (r == KELM_OK) {
      next = (next + 1) % slots_.size();
      continue;
    }
    if (r != KELM_ERR_ARGUMENT) recover_link();
    std::unique_lock lock(mutex_);
    stop_cv_.wait_for(lock, kRetryPause, [&] { return stop_; });
    if (stop_) return;
  }
}

void FramePipeline::recover_link() {
  {
    std::lock_guard guard(mutex_);
    if (stop_) return;  // the failure was our own cancel
  }
  KELM_TRACE("live frame failed: reopening the device link");
  link_->reopen();
}

void FramePipeline::capture_loop() {
  tls_pipeline = this;
  tls_capture = this;
  std::size_t next = 0;
  for (;;) {
    Slot* slot = &slots_[next];
    {
      std::unique_lock lock(mutex_);
      if (!wait(lock, slot_cv_, [&] { return slot->state == SlotState::Filled; })) return;
      // The converter's picture is the display's until it has been shown.
      if (!wait(lock, picture_cv_, [&] { return !picture_ready_; })) return;
      slot->state = SlotState::Processing;
    }
    const bool made = stages_.process(slot->frame);
    {
      std::lock_guard guard(mutex_);
      slot->state = SlotState::Free;
      if (made) picture_ready_ = true;
    }
    slot_cv_.notify_all();
    if (made) {
      frames_.fetch_add(1, std::memory_order_relaxed);
      picture_cv_.notify_all();
    }
    next = (next + 1) % slots_.size();
  }
}

void FramePipeline::display_loop() {
  tls_pipeline = this;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (!wait(lock, picture_cv_, [&] { return picture_ready_; })) return;
    }
    stages_.display();
    {
      std::lock_guard guard(mutex_);
      picture_ready_ = false;
    }
    picture_cv_.notify_all();
  }
}

void FramePipeline::timer_loop() {
  tls_pipeline = this;
  auto last = Clock::now();
  auto next_tick = last + kRateInterval;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_cv_.wait_until(lock, next_tick, [&] { return stop_; })) return;
    if (Clock::now() < next_tick) continue;
    const auto now = Clock::now();
    const std::uint32_t frames = frames_.exchange(0, std::memory_order_relaxed);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
    const float rate = us > 0 ? static_cast<float>(double(frames) * 1e6 / double(us)) : 0.0f;
    rate_.store(rate, std::memory_order_relaxed);
    KELM_TRACE("FPS: %.2f", double(rate));
    last = now;
    next_tick += kRateInterval;
  }
}

}  // namespace kelm
