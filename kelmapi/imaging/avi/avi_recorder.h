// AviRecorder: records the view's converted pictures into an uncompressed AVI file.
//
// The capture thread hands each picture to append(), which copies it into a slot of a bounded
// queue allocated at start(); a writer thread of the recorder's own puts the slots into the file.
// A slow disk therefore stalls the preview only once every slot is full, and no frame is ever
// dropped: append() waits for a slot instead.
//
// Wiring into the view window (the view owns one AviRecorder next to its FrameConverter; the
// capture thread must be joined before the recorder is destroyed, as for the converter):
//   at creation:   converter.set_after_convert_hook([this](const Picture& p) {
//                    recorder_.append(p, <p has the size and depth the view's settings ask for>); });
//   capture_to_avi(start, path), on the caller's thread:
//     start != 0:  return <status of> recorder_.start(path, <the settings' size and depth>,
//                                                     <measured rate>);
//     start == 0:  return <status of> recorder_.stop();
//   at destruction: nothing more (the destructor stops a running recording).
// start() and stop() may run while the capture thread is inside append(); they need no view lock.
// Call stop() without holding the view lock: an append() waiting for a slot keeps the capture
// thread (and so the view lock) until stop() has closed the queue.
//
// Format: the file takes the format of the first picture it records. Until then, pictures of
// another format that the view is leaving behind (converted before a size or depth change
// reached them) are passed over, and the first picture of the format the view now shows starts
// the file over in that format. After the first picture, a picture of another size or depth
// ends the recording at that point: the frames before it are written and the file is closed
// whole (trace line "AVI recording ended: ...").
//
// Ending early: a change of format, a disk that takes no frame within the stall limit, or a
// write error (disk full, I/O error) ends the recording; the next stop() then returns FileError,
// since frames the view showed are missing from the file. Recording again needs a new start().
//
// Frame rate: the file plays at the rate its frames arrived (first to last appended picture);
// until two have arrived it keeps the rate given to start() (15 when 0).
//
// Threads and locks:
//   append(): the one producer thread (capture thread). Never blocks on start() or stop().
//   start(), stop(), destructor: any thread, serialised on control_.
//   Queries: any thread.
//   Lock order: control_ -> session_ -> the queue's own mutex. The writer thread takes only the
//   queue's mutex. append() holds session_ for its whole run, so stop() and start() can swap the
//   queue and writer only between appends; stop() closes the queue before taking session_, which
//   wakes an append() waiting for a slot.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "avi_result.h"
#include "frame_converter.h"

namespace kelm {

class AviStreamWriter;
class FrameQueue;

class AviRecorder {
 public:
  struct Options {
    // Pictures that may wait for the disk; each slot holds one picture.
    std::size_t queue_frames = 4;
    // How long append() waits for a free slot before it declares the disk stuck and ends the
    // recording (the file keeps every frame queued so far).
    std::chrono::milliseconds stall_limit{10'000};
    // Called on the writer thread before each frame is written, with the frame's index; lets a
    // test play a slow disk. Empty in the library.
    std::function<void(std::uint64_t)> before_write;
  };

  AviRecorder();
  explicit AviRecorder(Options options);
  ~AviRecorder();
  AviRecorder(const AviRecorder&) = delete;
  AviRecorder& operator=(const AviRecorder&) = delete;

  // Starts recording into path (created or replaced), expecting pictures of width x height at
  // bit_count (8 or 24), at about frames_per_second (<= 0: not measured). FileError for an
  // empty path (also while recording); Ok when already recording (the running file is kept, the
  // arguments are ignored); FileError when the file cannot be created or written now (a FIFO
  // without a reader, a full disk, a device that refuses data); StreamError when the stream or
  // its queue cannot be created (memory); FormatError when the format cannot be set. On failure
  // nothing stays open and no file is left behind.
  AviResult start(const std::string& path, int width, int height, int bit_count,
            double frames_per_second = 0);

  // Appends one converted picture while recording (copy into a queue slot; waits only while the
  // queue is full). `settled`: the picture has the format the view shows from now on (false for
  // one converted before a change of size or depth reached it). True when the picture was taken;
  // false when not recording, when it was passed over (see Format), or when it ended the
  // recording (format change, stuck disk).
  bool append(const Picture& picture, bool settled = true);

  // Ends the recording: no more appends, the queued frames are written, then the indexes and the
  // measured frame rate, and the file is closed. Waits for the writer to take what was queued (at
  // most queue_frames frames). Ok; also when idle. FileError when the recording ended early or
  // the file could not be written completely (reported once).
  AviResult stop();

  bool recording() const { return recording_.load(std::memory_order_acquire); }
  // Of the current or last recording (reset by start()).
  std::uint64_t frames_appended() const { return appended_.load(std::memory_order_relaxed); }
  std::uint64_t frames_written() const { return written_.load(std::memory_order_relaxed); }
  std::uint64_t bytes_written() const { return bytes_.load(std::memory_order_relaxed); }

 private:
  void run_writer();
  // Frames per second over the appended pictures; 0 with fewer than two.
  double measured_rate() const;
  // Stops accepting pictures (recording flag off, queue closed); the writer drains and closes.
  void end_recording();
  // Joins the writer of the current or last recording and frees its queue and file.
  AviResult finish_session();

  const Options options_;

  std::mutex control_;  // start, stop, destructor
  std::mutex session_;  // held by append for its whole run; start/stop swap state under it

  // Owned by the recording session; replaced only under control_ and session_ with no writer.
  std::unique_ptr<AviStreamWriter> stream_;
  std::unique_ptr<FrameQueue> queue_;
  std::thread writer_;
  int width_ = 0;
  int height_ = 0;
  int bit_count_ = 0;
  std::size_t frame_bytes_ = 0;

  std::atomic<bool> recording_{false};
  std::atomic<bool> write_failed_{false};
  std::atomic<bool> ended_early_{false};
  // Set by append before it queues a first picture of another format than start() expected; the
  // writer starts the file over in the format in width_, height_, bit_count_ before writing it.
  std::atomic<bool> reformat_pending_{false};
  // Arrival of the first and the last appended picture (steady clock, nanoseconds).
  std::atomic<std::int64_t> first_arrival_{0};
  std::atomic<std::int64_t> last_arrival_{0};
  std::atomic<std::uint64_t> appended_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> bytes_{0};
};

}  // namespace kelm
