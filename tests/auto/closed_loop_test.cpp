// The loops closed over the simulated camera: frames come from kelm-simcam through the library's
// transport, are converted by the library's converter, and each step's output (gains, exposure,
// focus moves) goes into the next frame request or straight to the device, as the view does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "auto_functions.h"
#include "backends.h"
#include "camera_protocol.h"
#include "device_session.h"
#include "frame_converter.h"
#include "gamma_table.h"
#include "sim_cam.h"

namespace kelm {
namespace {

constexpr int kWidth = 640, kHeight = 480;

// Sends the search's focus moves over the link, as the view's capture thread does.
class LinkMover final : public FocusMover {
 public:
  explicit LinkMover(DeviceSession& link) : link_(link) {}
  void move_focus(const FocusMove& move) override {
    const bool backward = move.direction == FocusDirection::Backward;
    ASSERT_EQ(link_.send_focus(focus_command(move.steps, backward)), KELM_OK);
  }

 private:
  DeviceSession& link_;
};

// One simulated camera and the view's frame path: fetch, convert, hand to the steps.
class SimulatedView {
 public:
  explicit SimulatedView(std::vector<std::string> sim_args)
      : sim_(with_defaults(std::move(sim_args))), link_(socket_link(sim_.dir())), mover_(*link_) {
    int index = -1;
    if (link_->open(&index) != KELM_OK) throw std::runtime_error("simulated camera did not open");
    raw_.resize(std::size_t(kWidth) * kHeight);
    request.info.Buffer = raw_.data();
    request.info.Width = kWidth;
    request.info.Height = kHeight;
    request.info.OffsetH = (proto::kSensorWidth - kWidth) / 2;  // the sensor's centre
    request.info.OffsetV = (proto::kSensorHeight - kHeight) / 2;
    request.info.Exposure = 70;
    request.info.Gain[0] = request.info.Gain[1] = request.info.Gain[2] = 44;
    if (converter_.setup(kWidth, kHeight, 24) != 0) throw std::runtime_error("converter setup");
  }

  // Fetches and converts one frame with the current request; the picture is the view's own copy.
  AutoFrame next_frame() {
    EXPECT_EQ(link_->frame_command(request, raw_.size()), KELM_OK);
    const int n = converter_.convert(raw_.data(), raw_.size(), options_, gamma_);
    EXPECT_GT(n, 0);
    picture_.assign(converter_.picture(), converter_.picture() + std::max(n, 0));
    return AutoFrame{picture_.data(), kWidth, kHeight, 24, converter_.stride(), false};
  }

  // Runs one step per frame while `running` holds, at most max_frames. Returns the frames used
  // and counts those whose step changed the request or moved the motor.
  template <class Running>
  int run(Running running, int max_frames, int* changing_steps = nullptr) {
    int frames = 0;
    for (; running() && frames < max_frames; ++frames) {
      AutoFrame f = next_frame();
      // The view's translation: the loops steer the caller's scale, the request holds the device's.
      AutoSettings steered;
      for (int c = 0; c < 3; ++c) steered.gain[c] = request.info.Gain[c];
      steered.exposure = std::int64_t(request.info.Exposure) - kExposureBias;
      const bool changed = autos.step(f, steered, mover_, true);
      for (int c = 0; c < 3; ++c) request.info.Gain[c] = steered.gain[c];
      request.info.Exposure = std::int32_t(steered.exposure + kExposureBias);
      if (changing_steps) *changing_steps += changed;
    }
    return frames;
  }

  // Channel means (blue, green, red) of the measurement window of a fresh frame.
  std::array<double, 3> window_means() {
    const AutoFrame f = next_frame();
    const ChannelSums s = measure_window(f, measurement_window(f.width, f.height));
    const double n = double(s.pixels);
    return {double(s.blue) / n, double(s.green) / n, double(s.red) / n};
  }

  int motor_value(const char* key) const {
    const std::string state = sim_.control("state 0");
    const std::string tag = std::string(key) + "=";
    const auto at = state.find(" " + tag) != std::string::npos ? state.find(" " + tag) + 1
                                                               : state.rfind(tag, 0);
    if (at == std::string::npos) throw std::runtime_error("no " + tag + " in: " + state);
    return std::atoi(state.c_str() + at + tag.size());
  }

  FrameRequest request;
  AutoFunctions autos;

 private:
  static std::unique_ptr<DeviceSession> socket_link(const std::string& dir) {
    BackendList backends;
    backends.push_back(make_socket_backend(dir));
    return std::make_unique<DeviceSession>(std::move(backends));
  }
  static std::vector<std::string> with_defaults(std::vector<std::string> args) {
    args.insert(args.end(), {"--deterministic", "--bandwidth", "unlimited"});
    return args;
  }

  test::SimCam sim_;
  std::unique_ptr<DeviceSession> link_;
  LinkMover mover_;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> picture_;
  FrameConverter converter_{1};
  ConversionOptions options_{};
  GammaTable gamma_ = build_gamma_table(1.0f);
};

struct Reports {
  int awb_calls = 0, ae_calls = 0;
  std::uint32_t awb = 0;
  std::int32_t ae = 0;
};
void on_awb(std::uint32_t result, void* user) {
  auto* r = static_cast<Reports*>(user);
  ++r->awb_calls;
  r->awb = result;
}
void on_ae(std::int32_t result, void* user) {
  auto* r = static_cast<Reports*>(user);
  ++r->ae_calls;
  r->ae = result;
}

TEST(ClosedLoop, WhiteBalanceOnAGreySceneReachesTheTarget) {
  struct Start {
    std::uint8_t red, green, blue;
    std::int32_t exposure;  // device units
  };
  const Start starts[] = {{44, 44, 44, 70}, {20, 50, 30, 90}, {60, 58, 62, 40}, {12, 10, 14, 150}};
  SimulatedView view({"--scene", "grey"});
  for (const Start& s : starts) {
    SCOPED_TRACE(testing::Message() << "gains " << int(s.red) << "/" << int(s.green) << "/"
                                    << int(s.blue) << ", exposure " << s.exposure);
    view.request.info.Gain[0] = s.red;
    view.request.info.Gain[1] = s.green;
    view.request.info.Gain[2] = s.blue;
    view.request.info.Exposure = s.exposure;
    Reports reports;
    ASSERT_TRUE(view.autos.set_awb(1, 180, on_awb, &reports, true));
    int steps = 0;
    view.run([&] { return view.autos.awb_running(); }, 40, &steps);
    ASSERT_FALSE(view.autos.awb_running());
    EXPECT_EQ(reports.awb_calls, 1);
    EXPECT_LE(steps, 20);
    const CapInfo& info = view.request.info;
    EXPECT_EQ(reports.awb, std::uint32_t(info.Gain[0]) | std::uint32_t(info.Gain[1]) << 8 |
                               std::uint32_t(info.Gain[2]) << 16 |
                               std::uint32_t((info.Exposure - 20) / 2) << 24);
    for (double m : view.window_means()) EXPECT_NEAR(m, 180.0, 8.0);
  }
}

TEST(ClosedLoop, ExposureReachesTheTargetOrStopsAtALimit) {
  struct Start {
    const char* scene;
    std::uint8_t gain;
    std::int32_t exposure;
  };
  const Start starts[] = {{"grey", 44, 100}, {"grey", 44, 160}, {"chart", 44, 85},
                          {"grey", 1, 290}, {"grey", 63, 30}};
  for (const Start& s : starts) {
    SCOPED_TRACE(testing::Message() << s.scene << ", gains " << int(s.gain) << ", exposure "
                                    << s.exposure);
    SimulatedView view({"--scene", s.scene});
    view.request.info.Gain[0] = view.request.info.Gain[1] = view.request.info.Gain[2] = s.gain;
    view.request.info.Exposure = s.exposure;
    const auto before = view.window_means();
    const double start_error = std::abs((before[0] + before[1] + before[2]) / 3 - 180.0);
    Reports reports;
    ASSERT_TRUE(view.autos.set_ae(1, 180, on_ae, &reports));
    int steps = 0;
    view.run([&] { return view.autos.ae_running(); }, 20, &steps);
    ASSERT_FALSE(view.autos.ae_running());
    EXPECT_EQ(reports.ae_calls, 1);
    EXPECT_LE(steps, 10);
    const std::int32_t exposure = view.request.info.Exposure;
    EXPECT_EQ(reports.ae, exposure - 20);
    const auto m = view.window_means();
    const double mean = (m[0] + m[1] + m[2]) / 3;
    const bool at_limit = exposure == 20 || exposure == 300;
    // Each step moves the exposure by an eighth of the distance in device units; here a device
    // unit moves the mean by about 1.4, so a start far off has not arrived when the ten steps
    // are spent. It must then have come closer.
    const bool gave_up = steps == AutoExposure::kMaxSteps && std::abs(mean - 180.0) < start_error;
    EXPECT_TRUE(std::abs(mean - 180.0) < 8.0 || at_limit || gave_up)
        << "mean " << mean << " at exposure " << exposure << " after " << steps
        << " steps, started " << start_error << " away";
  }
}

TEST(ClosedLoop, FocusSearchEndsNearTheSharpPositionFromEitherSide) {
  for (const char* start : {"0", "120", "330", "420"}) {
    SCOPED_TRACE(testing::Message() << "motor starts at " << start);
    SimulatedView view({"--focus-at", "200", "--focus-start", start});
    ASSERT_EQ(view.motor_value("focus"), std::atoi(start));
    ASSERT_TRUE(view.autos.set_af(1));
    const int frames = view.run([&] { return view.autos.af_running(); }, 120);
    EXPECT_FALSE(view.autos.af_running()) << "still searching after " << frames << " frames";
    EXPECT_NEAR(view.motor_value("focus"), view.motor_value("focus_at"), 15);
  }
}

}  // namespace
}  // namespace kelm
