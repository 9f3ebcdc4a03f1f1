/*
 * Records pictures into an AVI file through a bounded frame queue that one writer thread drains.
 * start() opens the stream, sizes the queue and starts the writer. append() queues each picture on
 * the caller's thread and reshapes the queue if the first accepted picture has another format. It
 * ends the recording on a later format change or a stalled disk. The writer writes or skips each
 * queued frame, then finishes the file with the rate measured from arrival times. control_ orders
 * start and stop, and session_ keeps queue_ alive while append() uses it.
 */
#include "avi_recorder.h"

#include <chrono>
#include <exception>
#include <new>
#include <system_error>

#include "avi_stream_writer.h"
#include "bitmap_info.h"
#include "frame_queue.h"
#include "trace.h"

namespace kelm {

namespace {
// The steady clock is monotonic, so arrival spans cannot go negative when the wall clock is set.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

AviRecorder::AviRecorder() : AviRecorder(Options{}) {}

AviRecorder::AviRecorder(Options options) : options_(std::move(options)) {}

AviRecorder::~AviRecorder() { stop(); }

AviResult AviRecorder::start(const std::string& path, int width, int height, int bit_count,
                             double frames_per_second) {
  // Checked first, as the export does, even while recording.
  if (path.empty()) return AviResult::FileError;
  std::lock_guard control(control_);
  // A second start while recording keeps the running file and reports Ok without opening anything.
  if (recording_.load(std::memory_order_acquire)) return AviResult::Ok;
  // Joins and frees what that earlier session left; its result is dropped here.
  finish_session();  // a recording that ended by itself (format change, write error)

  std::unique_ptr<AviStreamWriter> stream;
  const AviResult status =
      AviStreamWriter::open(path, width, height, bit_count, frames_per_second, stream);
  if (status != AviResult::Ok) return status;

  std::unique_ptr<FrameQueue> queue;
  try {
    queue = std::make_unique<FrameQueue>(options_.queue_frames, stream->frame_bytes());
  } catch (const std::exception& e) {  // bad_alloc, or a length no vector can hold
    KELM_TRACE("AVI: no memory for %zu queued frames of %zu bytes: %s", options_.queue_frames,
               stream->frame_bytes(), e.what());
    stream->discard();
    // Running out of memory for the recording is a stream that could not be created.
    return AviResult::StreamError;
  }

  std::lock_guard session(session_);
  stream_ = std::move(stream);
  queue_ = std::move(queue);
  width_ = width;
  height_ = height;
  bit_count_ = bit_count;
  frame_bytes_ = stream_->frame_bytes();
  appended_.store(0, std::memory_order_relaxed);
  written_.store(0, std::memory_order_relaxed);
  bytes_.store(static_cast<std::uint64_t>(stream_->file_bytes()), std::memory_order_relaxed);
  write_failed_.store(false, std::memory_order_relaxed);
  ended_early_.store(false, std::memory_order_relaxed);
  reformat_pending_.store(false, std::memory_order_relaxed);
  first_arrival_.store(0, std::memory_order_relaxed);
  last_arrival_.store(0, std::memory_order_relaxed);
  try {
    // The writer reads queue_, stream_ and the format fields, so all of them are set before it
    // starts.
    writer_ = std::thread(&AviRecorder::run_writer, this);
  } catch (const std::system_error& e) {
    KELM_TRACE("AVI: cannot start the writer thread: %s", e.what());
    queue_.reset();
    stream_->discard();
    stream_.reset();
    return AviResult::StreamError;
  }
  // Published last: append() checks this flag first, so no picture is queued before the writer
  // exists.
  recording_.store(true, std::memory_order_release);
  KELM_TRACE("AVI recording started: %s, %dx%d at %d bits", path.c_str(), width, height, bit_count);
  return AviResult::Ok;
}

bool AviRecorder::append(const Picture& picture, bool settled) {
  std::lock_guard session(session_);
  if (!recording_.load(std::memory_order_acquire)) return false;
  if (picture.pixels == nullptr) return false;
  // A picture may carry more bytes than a frame; only frame_bytes_ of it are queued.
  const bool same = picture.width == width_ && picture.height == height_ &&
                    picture.bit_count == bit_count_ && picture.bytes >= frame_bytes_;
  if (!same) {
    if (appended_.load(std::memory_order_relaxed) != 0) {
      // One stream holds one format; frames of another would corrupt every player's view of it.
      KELM_TRACE("AVI recording ended: picture changed from %dx%d at %d bits to %dx%d at %d bits",
                 width_, height_, bit_count_, picture.width, picture.height, picture.bit_count);
      // Makes the next finish_session() report FileError.
      ended_early_.store(true, std::memory_order_relaxed);
      end_recording();
      return false;
    }
    // Nothing recorded yet: a picture the view is leaving behind is passed over; the first one
    // of the format it shows now decides the file's format.
    if (!settled) return false;
    // Bytes per picture are the DIB stride of one row times the rows; a non-positive size gives 0,
    // which ends the recording below.
    const std::size_t bytes = picture.height > 0 && picture.width > 0
                                  ? dib_stride(static_cast<std::size_t>(picture.width), picture.bit_count) *
                                        static_cast<std::size_t>(picture.height)
                                  : 0;
    // The picture must hold a whole frame of the new format, and the queue must be able to take
    // frames of that size.
    if (bytes == 0 || picture.bytes < bytes || !queue_->reshape(bytes)) {
      KELM_TRACE("AVI recording ended: no room for pictures of %dx%d at %d bits", picture.width,
                 picture.height, picture.bit_count);
      ended_early_.store(true, std::memory_order_relaxed);
      end_recording();
      return false;
    }
    width_ = picture.width;
    height_ = picture.height;
    bit_count_ = picture.bit_count;
    frame_bytes_ = bytes;
    reformat_pending_.store(true, std::memory_order_relaxed);  // published by the push below
  }
  switch (queue_->push(picture.pixels, frame_bytes_, options_.stall_limit)) {
    case FrameQueue::PushResult::kQueued: {
      const std::int64_t now = now_ns();
      // Only the first queued frame sets the start of the arrival span; every queued frame moves
      // its end.
      if (appended_.fetch_add(1, std::memory_order_relaxed) == 0)
        first_arrival_.store(now, std::memory_order_relaxed);
      last_arrival_.store(now, std::memory_order_relaxed);
      return true;
    }
    case FrameQueue::PushResult::kClosed:
      return false;
    case FrameQueue::PushResult::kStalled:
      KELM_TRACE("AVI recording ended: the disk took no frame for %lld ms",
                 static_cast<long long>(options_.stall_limit.count()));
      ended_early_.store(true, std::memory_order_relaxed);
      end_recording();
      return false;
  }
  return false;
}

double AviRecorder::measured_rate() const {
  const std::uint64_t n = appended_.load(std::memory_order_relaxed);
  const std::int64_t span = last_arrival_.load(std::memory_order_relaxed) -
                            first_arrival_.load(std::memory_order_relaxed);
  // Fewer than two frames, or no elapsed time, give no rate: 0.
  if (n < 2 || span <= 0) return 0;
  // n frames span n - 1 intervals: 11 frames arriving over 1 s give 10 frames per second.
  return double(n - 1) * 1e9 / double(span);
}

AviResult AviRecorder::stop() {
  std::lock_guard control(control_);
  // Ending first closes the queue, so the join in finish_session() waits only for the frames
  // already queued.
  if (recording_.load(std::memory_order_acquire)) {
    end_recording();
    KELM_TRACE("AVI recording stopped after %llu frames (%llu written so far)",
               static_cast<unsigned long long>(appended_.load(std::memory_order_relaxed)),
               static_cast<unsigned long long>(written_.load(std::memory_order_relaxed)));
  }
  // Also reached when not recording, so the result of a session that ended by itself is reported
  // here.
  return finish_session();
}

// Called from append() under session_ and from the writer thread without it; it touches only the
// flag and the queue's close.
void AviRecorder::end_recording() {
  recording_.store(false, std::memory_order_release);
  // queue_ stays alive: only finish_session frees it, after taking session_.
  if (queue_) queue_->close();
}

AviResult AviRecorder::finish_session() {
  // Nothing is left from a session, so repeated stops, or the destructor after a stop, return Ok.
  if (!writer_.joinable() && !queue_ && !stream_) return AviResult::Ok;
  if (queue_) queue_->close();
  // The queue is closed, so the writer ends after at most capacity() frames and the trailer.
  if (writer_.joinable()) writer_.join();
  std::lock_guard session(session_);  // no append is using the queue any more
  queue_.reset();
  stream_.reset();
  // Both flags are cleared as they are read, so a failure is reported by one finish only.
  const bool failed = write_failed_.exchange(false, std::memory_order_relaxed);
  const bool early = ended_early_.exchange(false, std::memory_order_relaxed);
  return failed || early ? AviResult::FileError : AviResult::Ok;
}

void AviRecorder::run_writer() {
  const std::uint8_t* data = nullptr;
  std::size_t bytes = 0;
  std::uint64_t index = 0;
  while (queue_->front(data, bytes)) {
    // Set before the first frame of the new format was pushed, so the file is reformatted just
    // before that frame is written.
    if (reformat_pending_.exchange(false, std::memory_order_relaxed) &&
        stream_->reformat(width_, height_, bit_count_) != AviResult::Ok) {
      KELM_TRACE("AVI recording ended: the file cannot take pictures of %dx%d at %d bits", width_,
                 height_, bit_count_);
      write_failed_.store(true, std::memory_order_relaxed);
      end_recording();
    }
    // After a failure the remaining frames are still popped but not written, so the queue drains
    // and the loop can end.
    if (!write_failed_.load(std::memory_order_relaxed)) {
      // The hook gets the index of the frame about to be written, with skipped frames counted too.
      if (options_.before_write) options_.before_write(index);
      const int err = stream_->write_frame(data);
      if (err < 0) {
        KELM_TRACE("AVI recording ended: frame %llu could not be written (error %d)",
                   static_cast<unsigned long long>(index), err);
        write_failed_.store(true, std::memory_order_relaxed);
        end_recording();  // frames still queued are let go: the file cannot take them
      } else {
        written_.fetch_add(1, std::memory_order_relaxed);
        bytes_.store(static_cast<std::uint64_t>(stream_->file_bytes()), std::memory_order_relaxed);
      }
    }
    queue_->pop();
    ++index;
  }
  // Every append is over (the queue is closed and drained): the arrival times are final.
  const int err = stream_->finish(measured_rate());
  if (err < 0) {
    KELM_TRACE("AVI: the file could not be completed (error %d)", err);
    write_failed_.store(true, std::memory_order_relaxed);
  } else {
    bytes_.store(static_cast<std::uint64_t>(stream_->file_bytes()), std::memory_order_relaxed);
  }
}

}  // namespace kelm
