// One opened camera for the length of a command: the handle, the capture record and its
// buffers. Releasing it stops a running view and closes the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelmapi.h"
#include "settings.h"

namespace kelmcap {

// Receives each live picture on the library's capture thread (inside the view lock: store, count,
// decide; never stop or pause the view from here).
class FrameListener {
 public:
  virtual ~FrameListener() = default;
  // picture: bottom-up rows padded to 4 bytes, BGR or grey; valid during the call only.
  virtual void on_picture(const std::uint8_t* picture) = 0;
};

class Session {
 public:
  // Opens the camera the settings name (or the first free one) and applies the settings.
  // Null with *error set when that fails.
  static std::unique_ptr<Session> open(const Settings& settings, std::string* error);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  KelmHandle handle() const { return handle_; }
  CapInfo& info() { return info_; }
  std::uint8_t* rgb() { return rgb_.data(); }
  int index() const { return index_; }
  const std::string& serial() const { return serial_; }
  const Settings& settings() const { return settings_; }
  // One converted picture at the current settings.
  int picture_bits() const;
  std::size_t picture_stride() const;
  std::size_t picture_bytes() const;

  // Starts the live view (headless in a program without a GUI) and counts its frames.
  int start_view();
  int frames_seen() const;
  // Hands each live picture to `listener` as well (null: none). Any thread; the listener must
  // outlive the view, or be taken away while the view is paused or stopped.
  void set_listener(FrameListener* listener) { listener_.store(listener, std::memory_order_release); }

 private:
  explicit Session(const Settings& s) : settings_(s) {}
  static void on_frame(std::uint8_t* picture, std::int32_t* point, void* self);

  Settings settings_;
  KelmHandle handle_ = nullptr;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> rgb_;
  CapInfo info_{};
  int index_ = -1;
  std::string serial_;
  std::atomic<int> frames_{0};  // counted on the library's capture thread
  std::atomic<FrameListener*> listener_{nullptr};
};

}  // namespace kelmcap
