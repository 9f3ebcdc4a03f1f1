#include "frame_delivery.h"

namespace kelm::gst {

FrameDelivery::~FrameDelivery() { reset(); }

void FrameDelivery::configure(const PictureLayout& layout, GstBufferPool* pool) {
  reset();
  layout_ = layout;
  pool_ = GST_BUFFER_POOL(gst_object_ref(pool));
  discont_ = true;
  last_arrival_ = GST_CLOCK_TIME_NONE;
  interval_.store(0, std::memory_order_relaxed);
}

void FrameDelivery::reset() {
  if (pool_) gst_object_unref(pool_);
  pool_ = nullptr;
}

void FrameDelivery::on_frame(std::uint8_t* picture, std::int32_t*, void* self) {
  static_cast<FrameDelivery*>(self)->deliver(picture);
}

GstClockTime FrameDelivery::running_time() const {
  GstClock* clock = gst_element_get_clock(element_);
  if (!clock) return GST_CLOCK_TIME_NONE;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(element_);
  return now >= base ? now - base : 0;
}

void FrameDelivery::deliver(const std::uint8_t* picture) {
  const GstClockTime now = running_time();
  const std::uint64_t offset = next_offset_++;
  if (GST_CLOCK_TIME_IS_VALID(now) && GST_CLOCK_TIME_IS_VALID(last_arrival_) && now > last_arrival_) {
    // A running mean over about eight frames: steady enough for the latency, quick to follow.
    const GstClockTime gap = now - last_arrival_;
    const GstClockTime old = interval_.load(std::memory_order_relaxed);
    interval_.store(old == 0 ? gap : (old * 7 + gap) / 8, std::memory_order_relaxed);
  }
  last_arrival_ = now;

  GstBuffer* buffer = nullptr;
  GstBufferPoolAcquireParams params{};
  params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
  // Never wait on the capture thread: it holds the library's view lock.
  if (!pool_ || gst_buffer_pool_acquire_buffer(pool_, &buffer, &params) != GST_FLOW_OK) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    discont_ = true;
    return;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    dropped_.fetch_add(1, std::memory_order_relaxed);
    discont_ = true;
    return;
  }
  if (map.size < layout_.size()) {
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    dropped_.fetch_add(1, std::memory_order_relaxed);
    discont_ = true;
    return;
  }
  copy_top_first(layout_, picture, map.data);
  gst_buffer_unmap(buffer, &map);
  gst_buffer_set_size(buffer, gssize(layout_.size()));

  GST_BUFFER_PTS(buffer) = now;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  // The rate is variable: the mean interval so far is the best guess of how long this frame shows
  // (a muxer gives the last frame of a file this length).
  const GstClockTime interval = interval_.load(std::memory_order_relaxed);
  GST_BUFFER_DURATION(buffer) = interval > 0 ? interval : GST_CLOCK_TIME_NONE;
  GST_BUFFER_OFFSET(buffer) = offset;
  GST_BUFFER_OFFSET_END(buffer) = offset + 1;
  if (discont_) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  discont_ = false;
  if (mailbox_.put(buffer)) dropped_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kelm::gst
