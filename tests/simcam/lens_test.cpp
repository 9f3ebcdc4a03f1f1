// The simulated lens as a caller of the library meets it: pictures fetched through the public
// exports get blurrier the further the motor is from focus, over the whole travel and in every
// part of the chart, and the view's focus search finds focus from anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelmapi.h"
#include "sim_cam.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;

constexpr int kFocusAt = 200;  // the simulator's default

int state_value(const SimCam& sim, const std::string& key) {
  std::istringstream in(sim.control("state 0"));
  for (std::string word; in >> word;)
    if (word.rfind(key + "=", 0) == 0) return std::stoi(word.substr(key.size() + 1));
  ADD_FAILURE() << "no " << key << " in the state";
  return -1;
}

std::size_t dib_stride(int width) { return std::size_t((width * 3 + 3) / 4 * 4); }

// Gradient energy of the central sixteenth of a 24-bit bottom-up picture (the window the focus
// search judges), on the search's own grey: the sum of squared differences to the right and
// below, per pixel.
double gradient_energy(const std::vector<std::uint8_t>& rgb, int width, int height) {
  const int w = width / 4, h = height / 4, x0 = width / 2 - width / 8, y0 = height / 2 - height / 8;
  const std::size_t stride = dib_stride(width);
  auto grey = [&](int x, int y) {
    const std::uint8_t* p = &rgb[std::size_t(y) * stride + std::size_t(x) * 3];
    return (6 * p[1] + 3 * p[2] + p[0]) / 10;
  };
  double sum = 0;
  for (int y = y0; y < y0 + h - 1; ++y)
    for (int x = x0; x < x0 + w - 1; ++x) {
      const int c = grey(x, y), dx = grey(x + 1, y) - c, dy = grey(x, y + 1) - c;
      sum += double(dx * dx + dy * dy);
    }
  return sum / (double(w - 1) * double(h - 1));
}

struct Window {
  const char* what;
  int width, height, offset_h, offset_v;
};

// Windows over every part of the chart: the corners, the middle, the whole sensor.
constexpr Window kWindows[] = {
    {"800x600 top left", 800, 600, 0, 0},
    {"800x600 top right", 800, 600, 1248, 0},
    {"800x600 bottom left", 800, 600, 0, 936},
    {"800x600 bottom right", 800, 600, 1248, 936},
    {"640x480 left middle", 640, 480, 0, 528},
    {"2048x1536", 2048, 1536, 0, 0},
};

class Lens : public ::testing::Test {
 protected:
  explicit Lens(std::vector<std::string> args) : sim_(std::move(args)) { sim_.export_device_dir(); }
  ~Lens() override {
    if (h_) KelmUninitialize(&h_);
  }

  void open(int width, int height, int offset_h, int offset_v) {
    raw_.assign(std::size_t(2048) * 1536, 0);
    info_ = CapInfo{raw_.data(), height, width, offset_h, offset_v, 50, {40, 40, 40}, 0};
    ASSERT_EQ(KelmInitialize("Pelmar", nullptr, &info_, &h_), KELM_OK);
  }

  // Moves the motor to `target` with the manual focus export (sent at once without a view).
  void move_to(int target) {
    for (int pos = state_value(sim_, "focus"); pos != target; pos = state_value(sim_, "focus")) {
      const int steps = std::min(255, std::abs(target - pos));
      ASSERT_EQ(KelmAutoFocus(h_, steps, target > pos ? 0 : 1), KELM_OK);
    }
  }

  double energy_of(const Window& w) {
    info_.Width = w.width;
    info_.Height = w.height;
    info_.OffsetH = w.offset_h;
    info_.OffsetV = w.offset_v;
    std::vector<std::uint8_t> rgb(dib_stride(w.width) * std::size_t(w.height));
    // A loaded machine may make the simulator miss the frame's time limit while it draws a new
    // lens state; the state is kept, so the next try is served at once.
    KelmStatus r = KELM_ERR_FRAME;
    for (int attempt = 0; attempt < 3 && r != KELM_OK; ++attempt) r = KelmGetRgbFrame(h_, &info_, rgb.data());
    EXPECT_EQ(r, KELM_OK);
    return gradient_energy(rgb, w.width, w.height);
  }

  SimCam sim_;
  std::vector<std::uint8_t> raw_;
  CapInfo info_{};
  KelmHandle h_ = nullptr;
};

class Defocus : public Lens {
 protected:
  Defocus() : Lens({"--deterministic", "--bandwidth", "unlimited", "--focus-start", "200"}) {}
};

// Every window holds detail to focus on; the detail fades with the distance from focus over
// the whole travel, on both sides, and 200 steps off keeps at most half of it.
TEST_F(Defocus, EveryWindowBlursMoreTheFurtherTheMotorIsFromFocus) {
  open(800, 600, 0, 0);
  const int positions[] = {200, 220, 300, 400, 0, 600, 800, 1000};
  std::map<std::string, std::map<int, double>> by_window;  // energy by distance from focus
  for (int pos : positions) {
    move_to(pos);
    ASSERT_EQ(state_value(sim_, "focus"), pos);
    for (const Window& w : kWindows) by_window[w.what][pos] = energy_of(w);
  }
  for (const Window& w : kWindows) {
    SCOPED_TRACE(w.what);
    const auto& e = by_window[w.what];
    std::ostringstream figures;
    for (auto [pos, v] : e) figures << pos << ": " << v << "  ";
    SCOPED_TRACE(figures.str());
    // Real detail in focus: neighbouring pixels differ by a few grey levels on average (a flat
    // part of a chart gives well under 5).
    EXPECT_GT(e.at(200), 20.0);
    EXPECT_LE(e.at(400), 0.5 * e.at(200));
    EXPECT_LE(e.at(0), 0.5 * e.at(200));
    // Falls step by step away from focus, to the end of the travel.
    const int away[] = {200, 220, 300, 400, 600, 800, 1000};
    for (std::size_t i = 1; i < std::size(away); ++i)
      EXPECT_LT(e.at(away[i]), e.at(away[i - 1])) << away[i] << " against " << away[i - 1];
  }
}

// The view's focus search (one step per frame), started from either end and from the far side,
// ends near focus for a window of the chart's corner and for the whole sensor.
class FocusSearch : public Lens,
                    public ::testing::WithParamInterface<std::tuple<int, const Window*>> {
 protected:
  FocusSearch()
      : Lens({"--bandwidth", "unlimited", "--focus-start", std::to_string(std::get<0>(GetParam()))}) {}

  static void count_frame(std::uint8_t*, std::int32_t*, void* user) {
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
  }
  std::atomic<int> frames_{0};
};

TEST_P(FocusSearch, EndsWithinTwentyStepsOfFocus) {
  const Window& w = *std::get<1>(GetParam());
  open(w.width, w.height, w.offset_h, w.offset_v);
  ASSERT_EQ(KelmStartView(h_, "focus", 0, 0, 0, -1, -1, nullptr, 0), KELM_OK);
  ASSERT_EQ(KelmSetFrameCallback(h_, &FocusSearch::count_frame, &frames_), KELM_OK);
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (frames_ < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(KelmSetDoAF(h_, 1), KELM_OK);
  // The search reports nothing: it is over once the motor rests while frames keep coming (a
  // running search moves it on every frame that shows its last move).
  int last = state_value(sim_, "focus"), since = frames_, moves = 0;
  while (frames_ - since < 15) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "still moving at " << last;
    std::this_thread::sleep_for(20ms);
    const int pos = state_value(sim_, "focus");
    if (pos != last) {
      last = pos;
      since = frames_;
      ++moves;
    }
  }
  EXPECT_NEAR(last, kFocusAt, 20) << "after " << moves << " moves";
}

const Window kCorner = {"800x600", 800, 600, 0, 0};
const Window kSensor = {"2048x1536", 2048, 1536, 0, 0};

INSTANTIATE_TEST_SUITE_P(StartAndWindow, FocusSearch,
                         ::testing::Combine(::testing::Values(0, 400, 1000),
                                            ::testing::Values(&kCorner, &kSensor)),
                         [](const auto& p) {
                           const Window& w = *std::get<1>(p.param);
                           return "from" + std::to_string(std::get<0>(p.param)) + "_" +
                                  std::to_string(w.width) + "x" + std::to_string(w.height);
                         });

}  // namespace
}  // namespace kelm::test
