// Hands frames from the library's capture thread to the element's streaming thread. It holds
// one frame: a newer frame replaces one that was not taken yet (a live source drops rather than
// falls behind), so a frame waits here at most one frame interval. It also carries the results
// of the automatic loops, which arrive on the capture thread too.
//
// Its mutex is a leaf: nothing else is locked while it is held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include <gst/gst.h>

namespace kelm::gst {

struct AutoResults {
  std::optional<std::uint32_t> white_balance;  // the library's result word
  std::optional<std::int32_t> exposure;
  bool any() const { return white_balance || exposure; }
};

class FrameMailbox {
 public:
  FrameMailbox() = default;
  ~FrameMailbox();
  FrameMailbox(const FrameMailbox&) = delete;
  FrameMailbox& operator=(const FrameMailbox&) = delete;

  // Capture thread. Takes ownership of the buffer; returns true when it replaced one.
  bool put(GstBuffer* buffer);
  void put_white_balance(std::uint32_t result);
  void put_exposure(std::int32_t result);

  enum class Wait { Frame, Results, Timeout, Flushing };
  // Streaming thread: waits at most `limit` for a frame or results. Frame: *buffer is the
  // caller's. Results are handed out before a frame.
  Wait take(std::chrono::milliseconds limit, GstBuffer** buffer, AutoResults* results);

  // Any thread: while flushing, take() returns at once and frames are dropped.
  void set_flushing(bool on);
  void clear();  // drops a held frame and results

 private:
  std::mutex m_;
  std::condition_variable cv_;
  GstBuffer* frame_ = nullptr;
  AutoResults results_;
  bool flushing_ = false;
};

}  // namespace kelm::gst
