// The view window of a camera object: its streaming state (settings copies, raw buffers,
// converter, callback, queued device commands, paused copy), the threads that move frames
// (FramePipeline) and, when the process has a GUI, the window that shows them (ViewSurface).
// Headless otherwise: everything streams, converts and calls back, and nothing is drawn.
//
// Threads: every CameraView member on the caller's thread (which owns the window). process()
// runs on the capture thread, display() on the display thread and before_fetch() on the fetch
// thread (outside the view lock).
// Locks, always taken in this order: view_mutex_ (the per-frame sequence and the callback), then
// StreamSettings' lock, the queued commands' lock or the automatic functions' lock (leaves), then
// the device link's lock. The recorder's append runs under view_mutex_ and takes only its own
// locks; its stop runs without view_mutex_ (a waiting append holds the capture thread there).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "auto_functions.h"
#include "avi_recorder.h"
#include "camera_view.h"
#include "frame_converter.h"
#include "frame_pipeline.h"
#include "paused_copy.h"
#include "queued_device_commands.h"
#include "stream_settings.h"

namespace kelm {

class ViewSurface;

class ViewWindow final : public CameraView, private FrameStages {
 public:
  // Copies the request, options and gamma table of `start` and keeps its correction; allocates
  // the raw buffers and the converter (a view without them never streams).
  ViewWindow(const ViewStart& start, DeviceSession* link);
  ~ViewWindow() override;

  void create_window(const ViewWindowParams& params) override;
  void destroy_window() override;

  void update_request(const FrameRequest& request) override;
  void update_options(const ConversionOptions& options) override;
  void set_gamma(std::int32_t enabled, const GammaTable& table) override;
  void set_noise_switches(std::int32_t in_preview, std::int32_t in_save) override;
  void set_brightness_switches(std::int32_t in_preview, std::int32_t in_save) override;
  KelmStatus queue_focus(std::int32_t steps, std::int32_t direction) override;
  KelmStatus queue_light(std::int32_t level) override;

  KelmStatus pause(std::int32_t pause) override;
  KelmStatus frame_rate(float* fps) override;
  KelmStatus set_frame_callback(KelmFrameCallback fn, void* user) override;
  KelmStatus paused_frame(std::uint8_t* out) override;
  KelmStatus save_paused_frame(std::uint8_t* out, const char* file_name) override;
  KelmStatus set_view_rect(const ViewRect* rect) override;
  KelmStatus get_view_rect(ViewRect* rect) override;
  KelmStatus set_do_awb(std::int32_t start, std::int32_t target, KelmAwbCallback fn, void* user) override;
  KelmStatus set_do_ae(std::int32_t start, std::int32_t target, KelmAeCallback fn, void* user) override;
  KelmStatus set_do_af(std::int32_t enable) override;
  KelmStatus capture_to_avi(std::int32_t start, const char* file_name) override;

  // Generations a frame is compared with (see FrameStamp).
  FrameStamp current_stamp() const;

 private:
  bool process(RawFrame& frame) override;
  void display() override;
  void before_fetch() override;
  void start_streaming();
  bool shows_settings(const Picture& p) const;
  void on_click(int x, int y, int client_w, int client_h);
  KelmStatus placement_refusal() const;
  void run_automatic_functions(const FrameRequest& fetched_with, FrameStamp stamp,
                               const ConversionOptions& options);

  const PreviewCorrection* correction_;  // the camera object's, which outlives the view
  DeviceSession* link_;
  StreamSettings settings_;
  QueuedDeviceCommands queued_;
  std::atomic<std::uint64_t> device_generation_{0};
  std::unique_ptr<FrameConverter> converter_;
  bool can_stream_ = false;  // converter and raw buffers exist
  PausedCopy paused_copy_;   // caller's thread

  // Guarded by view_mutex_.
  std::mutex view_mutex_;
  KelmFrameCallback callback_ = nullptr;
  void* callback_user_ = nullptr;
  bool picture_made_ = false;  // the converter holds a real picture (read after the threads stop)

  // Last clicked point in picture coordinates, written on the GUI thread.
  std::atomic<std::int32_t> click_x_{0};
  std::atomic<std::int32_t> click_y_{0};

  ViewRect headless_rect_{};  // placement of a view without a window
  std::unique_ptr<ViewSurface> surface_;
  // White balance, exposure and focus search: switched from the caller's thread, stepped on the
  // capture thread (their own leaf lock).
  AutoFunctions autos_;
  // Appends every converted live picture while recording; its writer thread is its own.
  AviRecorder recorder_;
  // Last: stopped and joined before anything it uses is destroyed.
  FramePipeline pipeline_;
};

}  // namespace kelm
