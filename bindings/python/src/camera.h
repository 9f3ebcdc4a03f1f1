// One opened camera: the library handle, the capture record the binding keeps for it, and the
// live view the binding runs while a stream, a recording, a preview or an automatic function
// needs one.
//
// Every method is called with the interpreter lock released (module.cpp). calls_ serialises
// them, because the library's exports are meant for one thread at a time; lock order: calls_,
// then the library's locks, then FrameSinks (frame_sinks.h). The interpreter lock is never
// waited for with calls_ held (long waits let go of calls_ before asking Python about Ctrl-C),
// so a thread holding the interpreter lock may wait for calls_. Stream frames are taken from the
// queue without calls_.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame_sinks.h"
#include "kelmapi.h"
#include "picture.h"

namespace kelm::python {

struct CameraEntry {
  int index;
  std::string serial;
};

// Free cameras, each opened and released in turn.
std::vector<CameraEntry> free_cameras();

enum class StillFormat { Bmp, Jpeg, RawBmp };
enum class CaptureKind { Colour, Grey, Raw };

struct Pixels {
  std::unique_ptr<std::uint8_t[]> data;
  int height = 0, width = 0, channels = 1;
};

struct WhiteBalance {
  int red, green, blue, exposure;
};

// Asked between slices of a long wait; true when the caller wants to stop (Ctrl-C).
using Interrupted = std::function<bool()>;

class Camera {
 public:
  // Opens camera `index`, or the first free one when there is none.
  explicit Camera(std::optional<int> index);
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Stops streams and the view and releases the camera; harmless when closed.
  void close();
  bool closed() const;
  int index() const { return index_; }
  const std::string& serial() const { return serial_; }

  std::pair<int, int> size() const;
  void set_size(int width, int height);
  std::pair<int, int> offset() const;
  void set_offset(int horizontal, int vertical);
  int exposure() const;
  void set_exposure(int exposure);
  std::array<int, 3> gains() const;
  void set_gains(const std::array<int, 3>& gains);
  std::optional<float> gamma() const;
  void set_gamma(std::optional<float> gamma);  // nothing: off
  std::optional<std::array<int, 3>> colour_offsets() const;
  void set_colour_offsets(const std::optional<std::array<int, 3>>& offsets);  // nothing: off
  bool clear_view() const;
  void set_clear_view(bool on);
  bool mono() const;
  void set_mono(bool on);
  bool upside_down() const;
  void set_upside_down(bool on);
  int scale_mode() const;
  void set_scale_mode(int mode);

  // One frame, top row first: (H, W, 3) colour, (H, W) grey or the (H, W) raw Bayer frame.
  Pixels capture(CaptureKind kind, bool rgb);
  void save(const std::string& path, StillFormat format, int quality);
  // Records an AVI file for `seconds` or `frames`; returns the frames it holds.
  int record(const std::string& path, std::optional<double> seconds, std::optional<int> frames,
             const Interrupted& interrupted);

  // The live view: started by the first user, stopped after the last.
  void acquire_view();
  void release_view();
  float frame_rate();
  std::shared_ptr<FrameQueue> open_stream(std::size_t max_queue, bool rgb);
  void close_stream(const std::shared_ptr<FrameQueue>& queue);

  WhiteBalance auto_white_balance(int target, std::chrono::milliseconds limit, const Interrupted& interrupted);
  int auto_exposure(int target, std::chrono::milliseconds limit, const Interrupted& interrupted);
  // Returns the frames the search ran over.
  int auto_focus(std::chrono::milliseconds limit, const Interrupted& interrupted);
  void focus(int steps, bool backward);
  void light(int level);
  int read_register(int reg);
  int write_register(int reg, int value);

 private:
  // A result an automatic loop reports once, on the capture thread.
  struct LoopResult {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::uint32_t value = 0;
    void reset();
    void set(std::uint32_t v);
    std::uint32_t result();
    // True when reported; waits in slices so `interrupted` is asked.
    bool wait(std::chrono::milliseconds limit, const Interrupted& interrupted);
  };
  static void on_awb(std::uint32_t result, void* self);
  static void on_ae(std::int32_t result, void* self);
  // Switches one automatic loop on over a live view and waits for its report; `toggle(1)` starts
  // it, `toggle(0)` stops it when no report comes. Returns the report with calls_ held in `lock`.
  std::uint32_t run_loop(LoopResult& loop, const std::function<int(int)>& toggle, const char* what,
                         std::chrono::milliseconds limit, const Interrupted& interrupted,
                         std::unique_lock<std::mutex>& lock);

  KelmHandle live_handle() const;  // with calls_ held; throws when closed
  void push_record(const char* doing);
  void refuse_while_viewing(const char* what) const;
  void start_view_locked();
  void stop_view_locked();

  mutable std::mutex calls_;
  KelmHandle handle_ = nullptr;
  int index_ = -1;
  std::string serial_;
  std::vector<std::uint8_t> raw_;      // the record's buffer: a whole sensor frame
  std::vector<std::uint8_t> picture_;  // one converted picture at the largest size
  CapInfo info_{};
  int scale_mode_ = 0;
  std::optional<float> gamma_;
  std::optional<std::array<int, 3>> colour_offsets_;
  bool clear_view_ = false, mono_ = false, upside_down_ = false;
  int view_users_ = 0;
  std::shared_ptr<FrameQueue> stream_;  // the one stream a view feeds
  FrameSinks sinks_;
  LoopResult awb_, ae_;  // outlive any view, so a late report lands in them
};

}  // namespace kelm::python
