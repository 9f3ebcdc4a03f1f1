// A camera handle on a running kelm-simcam with a frame callback that counts (and on demand
// copies) the pictures a view delivers. Headless unless the test made a QGuiApplication.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kelmapi.h"
#include "sim_cam.h"

namespace kelm::test {

inline std::size_t dib_bytes(int w, int h, int bits) {
  return std::size_t((w * bits / 8 + 3) / 4 * 4) * std::size_t(h);
}

// What the frame callback saw.
struct Delivered {
  std::atomic<int> frames{0};
  std::atomic<int> point_x{-1}, point_y{-1};
  std::mutex mutex;
  std::size_t copy_bytes = 0;  // set by the test: copy this many bytes of the next picture
  std::vector<std::uint8_t> copy;

  static void callback(std::uint8_t* picture, std::int32_t* point, void* user) {
    auto* d = static_cast<Delivered*>(user);
    d->point_x = point[0];
    d->point_y = point[1];
    {
      std::lock_guard guard(d->mutex);
      if (d->copy_bytes && d->copy.empty()) d->copy.assign(picture, picture + d->copy_bytes);
    }
    d->frames.fetch_add(1);
  }
  void want_copy(std::size_t bytes) {
    std::lock_guard guard(mutex);
    copy.clear();
    copy_bytes = bytes;
  }
  bool has_copy() {
    std::lock_guard guard(mutex);
    return !copy.empty();
  }
};

// Value of "key=" in the simulator's state line ("focus", "led", ...).
inline int state_value(const SimCam& sim, const std::string& key) {
  std::istringstream in(sim.control("state 0"));
  for (std::string word; in >> word;)
    if (word.rfind(key + "=", 0) == 0) return std::stoi(word.substr(key.size() + 1));
  ADD_FAILURE() << "no " << key << " in the state";
  return -1;
}

// Polls until pred() holds or the time runs out (generous: the machine may be loaded).
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class LiveView : public ::testing::Test {
 protected:
  explicit LiveView(std::vector<std::string> args = {"--deterministic", "--bandwidth", "unlimited"})
      : sim_(std::move(args)) {
    sim_.export_device_dir();
    raw_.resize(2048 * 1536);
    info_ = CapInfo{raw_.data(), 480, 640, 0, 0, 50, {40, 40, 40}, 0};
  }
  ~LiveView() override {
    if (h_) KelmUninitialize(&h_);
  }

  void open() { ASSERT_EQ(KelmInitialize("Pelmar", nullptr, &info_, &h_), KELM_OK); }
  void start() { ASSERT_EQ(KelmStartView(h_, "live", 0, 0, 0, -1, -1, nullptr, 0), KELM_OK); }
  void set_size(int w, int h) {
    info_.Width = w;
    info_.Height = h;
    ASSERT_EQ(KelmSetCapInfo(h_, &info_), KELM_OK);
  }
  // Waits until n more pictures arrived.
  bool more_frames(int n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const int target = seen_.frames.load() + n;
    return eventually([&] { return seen_.frames.load() >= target; }, limit);
  }
  void watch() { ASSERT_EQ(KelmSetFrameCallback(h_, &Delivered::callback, &seen_), KELM_OK); }

  SimCam sim_;
  std::vector<std::uint8_t> raw_;
  CapInfo info_{};
  KelmHandle h_ = nullptr;
  Delivered seen_;
};

}  // namespace kelm::test
