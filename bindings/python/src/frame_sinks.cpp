#include "frame_sinks.h"

#include <cstring>

namespace kelm::python {

namespace {

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the library draws the focus window's corners with.
constexpr std::uint8_t kMarkerBgr[3] = {0, 255, 0};
constexpr std::uint8_t kMarkerGrey = 128;
// Pictures a search that never started (or ended before its first frame) leaves unmarked.
constexpr int kNeverMarked = 10;

}  // namespace

FrameQueue::FrameQueue(PictureGeometry picture, std::size_t capacity, bool rgb)
    : picture_(picture),
      capacity_(capacity),
      rgb_(rgb),
      frame_bytes_(std::size_t(picture.width) * std::size_t(picture.height) * std::size_t(picture.channels())) {
  // One buffer per queued frame and one in Python's hands, touched now so the capture thread
  // does not take their page faults.
  for (std::size_t i = 0; i < capacity_ + 1; ++i) {
    free_.emplace_back(new std::uint8_t[frame_bytes_]);
    std::memset(free_.back().get(), 0, frame_bytes_);
  }
}

std::unique_ptr<std::uint8_t[]> FrameQueue::take_buffer() {
  if (!free_.empty()) {
    auto b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  if (!queued_.empty()) {
    auto b = std::move(queued_.front().pixels);
    queued_.pop_front();
    ++dropped_;
    return b;
  }
  // Python holds every buffer in arrays it keeps: it gets a new one.
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[frame_bytes_]);
}

void FrameQueue::push(const std::uint8_t* picture, std::uint64_t sequence, double timestamp) {
  std::unique_ptr<std::uint8_t[]> pixels;
  {
    std::lock_guard lock(m_);
    if (closed_) return;
    pixels = take_buffer();
  }
  // Copied without the lock: Python takes queued frames meanwhile.
  if (picture_.bits == 24)
    copy_colour(picture, picture_, rgb_, pixels.get());
  else
    copy_rows(picture, picture_, pixels.get());
  std::lock_guard lock(m_);
  if (closed_) return;
  queued_.push_back(Frame{std::move(pixels), sequence, timestamp});
  while (queued_.size() > capacity_) {
    free_.push_back(std::move(queued_.front().pixels));
    queued_.pop_front();
    ++dropped_;
  }
  ready_.notify_one();
}

std::optional<FrameQueue::Frame> FrameQueue::pop(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_);
  if (!ready_.wait_for(lock, limit, [this] { return !queued_.empty() || closed_; })) return std::nullopt;
  if (queued_.empty()) return std::nullopt;
  Frame f = std::move(queued_.front());
  queued_.pop_front();
  return f;
}

void FrameQueue::recycle(std::unique_ptr<std::uint8_t[]> pixels) {
  std::lock_guard lock(m_);
  // Keep what the queue needs; frames Python kept past that go back to the system.
  if (free_.size() + queued_.size() < capacity_ + 1) free_.push_back(std::move(pixels));
}

void FrameQueue::close() {
  std::lock_guard lock(m_);
  closed_ = true;
  ready_.notify_all();
}

std::uint64_t FrameQueue::dropped() const {
  std::lock_guard lock(m_);
  return dropped_;
}

bool FocusWatch::marked(const std::uint8_t* picture) const {
  // The corners' top and bottom rows: the first quarter of the focus window's width.
  const int w = picture_.width / 4, h = picture_.height / 4;
  const int x0 = picture_.width / 2 - picture_.width / 8, y0 = picture_.height / 2 - picture_.height / 8;
  if (w / 4 == 0 || h == 0) return false;
  const int channels = picture_.channels();
  for (const int y : {y0, y0 + h - 1}) {
    const std::uint8_t* row = picture + std::size_t(y) * picture_.stride();
    for (int x = x0; x < x0 + w / 4; ++x) {
      const std::uint8_t* p = row + std::size_t(x) * std::size_t(channels);
      const bool is_marker = channels == 3 ? std::memcmp(p, kMarkerBgr, 3) == 0 : *p == kMarkerGrey;
      if (!is_marker) return false;
    }
  }
  return true;
}

void FocusWatch::see(const std::uint8_t* picture) {
  const bool m = marked(picture);
  std::lock_guard lock(m_);
  if (ended_) return;
  if (m) {
    ++marked_;
    unmarked_run_ = 0;
  } else {
    ++unmarked_run_;
  }
  // Two unmarked pictures in a row: the one being converted when the search ended may still
  // have been marked.
  if ((marked_ > 0 && unmarked_run_ >= 2) || (marked_ == 0 && unmarked_run_ >= kNeverMarked)) {
    ended_ = true;
    changed_.notify_all();
  }
}

bool FocusWatch::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, limit, [this] { return ended_; });
}

int FocusWatch::marked_frames() const {
  std::lock_guard lock(m_);
  return marked_;
}

void FrameSinks::on_frame(std::uint8_t* picture, std::int32_t*, void* self) {
  auto* s = static_cast<FrameSinks*>(self);
  const double now = monotonic_seconds();
  std::lock_guard lock(s->m_);
  const std::uint64_t sequence = s->frames_.load(std::memory_order_relaxed);
  if (s->queue_) s->queue_->push(picture, sequence, now);
  if (s->focus_) s->focus_->see(picture);
  s->frames_.store(sequence + 1, std::memory_order_release);
}

void FrameSinks::restart() {
  std::lock_guard lock(m_);
  frames_.store(0, std::memory_order_release);
}

void FrameSinks::attach(std::shared_ptr<FrameQueue> queue) {
  std::lock_guard lock(m_);
  queue_ = std::move(queue);
}

void FrameSinks::detach_queue() {
  std::shared_ptr<FrameQueue> q;
  {
    std::lock_guard lock(m_);
    q = std::move(queue_);
  }
  if (q) q->close();
}

void FrameSinks::watch(FocusWatch* focus) {
  std::lock_guard lock(m_);
  focus_ = focus;
}

}  // namespace kelm::python
