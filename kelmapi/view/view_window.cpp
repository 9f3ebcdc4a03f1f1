#include "view_window.h"

#include <new>

#include "device_session.h"
#include "trace.h"
#include "view_geometry.h"
#include "view_surface.h"

namespace kelm {

namespace {

// Focus moves of the automatic search go straight to the device: the capture thread sends them
// between frame transfers, so they never interleave with one.
class LinkFocusMover final : public FocusMover {
 public:
  explicit LinkFocusMover(DeviceSession* link) : link_(link) {}
  void move_focus(const FocusMove& move) override {
    const bool backward = move.direction == FocusDirection::Backward;
    if (link_) link_->send_focus(focus_command(move.steps, backward));
  }

 private:
  DeviceSession* link_;
};

// The request's gains and exposure as the automatic functions steer them (the caller's scale:
// the request holds the device's, with its bias), and back.
AutoSettings auto_settings_of(const CapInfo& info) {
  AutoSettings s;
  for (int c = 0; c < 3; ++c) s.gain[c] = info.Gain[c];
  s.exposure = std::int64_t(info.Exposure) - kExposureBias;
  return s;
}

void apply_auto_settings(const AutoSettings& s, CapInfo& info) {
  for (int c = 0; c < 3; ++c) info.Gain[c] = s.gain[c];
  info.Exposure = std::int32_t(s.exposure + kExposureBias);
}

KelmStatus status_of(AviResult r) {
  switch (r) {
    case AviResult::Ok: return KELM_OK;
    case AviResult::FileError: return KELM_ERR_FILE;
    case AviResult::StreamError: return KELM_ERR_AVI_STREAM;
    case AviResult::FormatError: return KELM_ERR_AVI_FORMAT;
  }
  return KELM_ERR_FILE;
}

}  // namespace

ViewWindow::ViewWindow(const ViewStart& start, DeviceSession* link)
    : correction_(start.correction),
      link_(link),
      settings_(start.request, start.options, start.gamma),
      pipeline_(link, settings_, device_generation_, *this) {
  converter_.reset(new (std::nothrow) FrameConverter());
  can_stream_ = converter_ != nullptr && pipeline_.allocate();
}

ViewWindow::~ViewWindow() { destroy_window(); }

void ViewWindow::create_window(const ViewWindowParams& params) {
  headless_rect_ = ViewRect{params.x, params.y, params.width, params.height};
  if (ViewSurface::available()) {
    surface_ = ViewSurface::create(
        params, [this](int x, int y, int cw, int ch) { on_click(x, y, cw, ch); });
  } else {
    KELM_TRACE("view: no GUI application on this thread, streaming headless");
  }
  if (!can_stream_) {
    KELM_TRACE("view: no converter or raw buffers, not streaming");
    return;
  }
  std::int32_t w = 0, h = 0;
  settings_.picture_size(&w, &h);
  const int bits = picture_bit_count(settings_.options());
  // The picture follows each frame's own size later; the smallest size stands in for a request
  // the converter cannot hold yet.
  if (!FrameConverter::supported_size(w, h, bits)) w = h = 2;
  if (converter_->setup(w, h, bits) != kConverterOk) {
    KELM_TRACE("view: the converter cannot be set up, not streaming");
    can_stream_ = false;
    return;
  }
  if (surface_) {
    ViewSurface* surface = surface_.get();
    converter_->set_draw_hook([surface](const Picture& p) { surface->present(p); });
  }
  // A recording takes each picture as converted, before the automatic functions mark it.
  converter_->set_after_convert_hook([this](const Picture& p) { recorder_.append(p, shows_settings(p)); });
  start_streaming();
}

void ViewWindow::start_streaming() {
  if (can_stream_) pipeline_.start();
}

void ViewWindow::destroy_window() {
  {
    // Under the view lock: a callback that is running finishes first, none starts afterwards.
    std::lock_guard guard(view_mutex_);
    callback_ = nullptr;
    callback_user_ = nullptr;
  }
  pipeline_.stop();
  recorder_.stop();  // closing the view ends a recording with a whole file
  if (converter_) converter_->set_draw_hook(nullptr);
  surface_.reset();
  converter_.reset();
  can_stream_ = false;
}

void ViewWindow::update_request(const FrameRequest& request) { settings_.set_request(request); }

void ViewWindow::update_options(const ConversionOptions& options) { settings_.set_options(options); }

void ViewWindow::set_gamma(std::int32_t enabled, const GammaTable& table) {
  settings_.set_gamma(enabled, table);
}

void ViewWindow::set_noise_switches(std::int32_t in_preview, std::int32_t in_save) {
  settings_.set_noise(in_preview, in_save);
}

void ViewWindow::set_brightness_switches(std::int32_t in_preview, std::int32_t in_save) {
  settings_.set_brightness(in_preview, in_save);
}

KelmStatus ViewWindow::queue_focus(std::int32_t steps, std::int32_t direction) {
  return queued_.queue_focus(steps, direction);
}

KelmStatus ViewWindow::queue_light(std::int32_t level) { return queued_.queue_light(level); }

FrameStamp ViewWindow::current_stamp() const {
  return FrameStamp{settings_.request_generation(), device_generation_.load()};
}

bool ViewWindow::process(RawFrame& frame) {
  std::lock_guard guard(view_mutex_);
  ConversionOptions options;
  GammaTable gamma;
  settings_.conversion(&options, &gamma);
  // Defect-pixel and flat-field correction of the live frame (the preview switches).
  if (correction_)
    correction_->apply_to_preview(frame.data, frame.request.info.Width, frame.request.info.Height,
                                  options);
  // Each frame is converted at the size it was fetched with: a new request never tears one.
  const int w = frame.request.info.Width;
  const int h = frame.request.info.Height;
  const int bits = picture_bit_count(options);
  if (converter_->width() != w || converter_->height() != h || converter_->bit_count() != bits) {
    if (converter_->reformat(w, h, bits) != kConverterOk) {
      KELM_TRACE("live frame %dx%d at %d bits cannot be converted", w, h, bits);
      return false;
    }
  }
  if (converter_->convert(frame.data, frame.bytes, options, gamma) < 0) return false;
  picture_made_ = true;
  run_automatic_functions(frame.request, frame.stamp, options);
  if (callback_) {
    std::int32_t point[2] = {click_x_.load(), click_y_.load()};
    callback_(const_cast<std::uint8_t*>(converter_->picture()), point, callback_user_);
  }
  return true;
}

// White balance, exposure and focus search on the converted picture. A frame fetched before the
// last change of the request or the motor does not show that change: the loops skip it.
void ViewWindow::run_automatic_functions(const FrameRequest& fetched_with, FrameStamp stamp,
                                         const ConversionOptions& options) {
  const FrameStamp now = current_stamp();
  const bool fresh = stamp.request_generation == now.request_generation &&
                     stamp.device_generation == now.device_generation;
  AutoFrame picture{converter_->picture(), converter_->width(), converter_->height(),
                    converter_->bit_count(), converter_->stride(), options.bRawDataShow != 0};
  // The loops steer the view's request as it stands now (a fresh frame was fetched with it).
  FrameRequest request = fresh ? fetched_with : settings_.request();
  AutoSettings steered = auto_settings_of(request.info);
  LinkFocusMover mover(link_);
  const bool changed = autos_.step(picture, steered, mover, fresh);
  if (!changed) return;
  apply_auto_settings(steered, request.info);
  settings_.steer(request);
  device_generation_.fetch_add(1);
}

void ViewWindow::display() { converter_->draw(); }

// Sent just before the next frame command, which then shows them: one asked for in the callback
// of frame k reaches frame k+2, like a change of the request.
void ViewWindow::before_fetch() {
  if (link_ && queued_.send_pending(*link_)) device_generation_.fetch_add(1);
}

void ViewWindow::on_click(int x, int y, int client_w, int client_h) {
  KELM_TRACE("===============Autual X: %d, Y: %d", x, y);
  std::int32_t pw = 0, ph = 0;
  settings_.picture_size(&pw, &ph);
  const PicturePoint p = click_to_picture(x, y, client_w, client_h, pw, ph);
  click_x_ = p.x;
  click_y_ = p.y;
  KELM_TRACE("===============Image X: %d, Y: %d", p.x, p.y);
}

KelmStatus ViewWindow::pause(std::int32_t pause) {
  if (pipeline_.on_own_thread()) {
    // The capture thread cannot stop itself; callbacks must not pause the view.
    KELM_TRACE("pause from a callback ignored");
    return KELM_OK;
  }
  const bool paused = settings_.paused();
  if (pause != 0) {
    if (paused) return KELM_OK;
    pipeline_.stop();
    settings_.set_paused(true);
    if (!converter_) return KELM_OK;
    if (!picture_made_) {
      // Nothing was converted yet: there is no picture to keep (exports answer 255).
      paused_copy_.clear();
    } else if (paused_copy_.take(*converter_) != KELM_OK) {
      KELM_TRACE("pause: out of memory for the paused copy");
    }
    if (surface_) surface_->show_paused(paused_copy_);
  } else if (paused) {
    settings_.set_paused(false);
    start_streaming();
  }
  return KELM_OK;
}

KelmStatus ViewWindow::frame_rate(float* fps) {
  if (!fps) return KELM_ERR_ARGUMENT;
  *fps = pipeline_.frame_rate();  // kept while paused; 0 again from each start
  return KELM_OK;
}

KelmStatus ViewWindow::set_frame_callback(KelmFrameCallback fn, void* user) {
  KELM_TRACE("SetFrameCallback Function Pointer: %p, UserContext: %p",
             reinterpret_cast<void*>(fn), user);
  if (pipeline_.on_capture_thread()) {
    // From inside a callback: the capture thread already holds the view lock.
    callback_ = fn;
    callback_user_ = user;
    return KELM_OK;
  }
  std::lock_guard guard(view_mutex_);
  callback_ = fn;
  callback_user_ = user;
  return KELM_OK;
}

KelmStatus ViewWindow::paused_frame(std::uint8_t* out) {
  if (!settings_.paused() || !out) return KELM_ERR_STATE;
  return paused_copy_.copy_to(out);
}

KelmStatus ViewWindow::save_paused_frame(std::uint8_t* out, const char* file_name) {
  if (!settings_.paused()) return KELM_ERR_STATE;
  return paused_copy_.save(out, file_name);
}

KelmStatus ViewWindow::set_view_rect(const ViewRect* rect) {
  if (surface_) {
    if (!rect) return placement_refusal();
    return surface_->set_placement(*rect);
  }
  if (!rect) return KELM_ERR_ARGUMENT;
  headless_rect_ = *rect;
  return KELM_OK;
}

KelmStatus ViewWindow::get_view_rect(ViewRect* rect) {
  if (surface_) {
    if (!rect) return placement_refusal();
    std::int32_t w = 0, h = 0;
    settings_.picture_size(&w, &h);
    return surface_->get_placement(rect, w, h);
  }
  if (!rect) return KELM_ERR_ARGUMENT;
  *rect = headless_rect_;
  return KELM_OK;
}

// A null placement record: 10 when the window's state refuses placement anyway, else 2.
KelmStatus ViewWindow::placement_refusal() const {
  ViewRect unused{};
  const KelmStatus state = surface_->get_placement(&unused, 0, 0);
  return state != KELM_OK ? state : KELM_ERR_ARGUMENT;
}

// The exports report success whether or not the loop took the request.
KelmStatus ViewWindow::set_do_awb(std::int32_t start, std::int32_t target, KelmAwbCallback fn,
                                  void* user) {
  autos_.set_awb(start, target, fn, user, picture_bit_count(settings_.options()) == 24);
  return KELM_OK;
}

KelmStatus ViewWindow::set_do_ae(std::int32_t start, std::int32_t target, KelmAeCallback fn,
                                 void* user) {
  autos_.set_ae(start, target, fn, user);
  return KELM_OK;
}

KelmStatus ViewWindow::set_do_af(std::int32_t enable) {
  autos_.set_af(enable);
  return KELM_OK;
}

// True when the picture has the size and depth the view's settings ask for now, i.e. it is not
// one converted before a change reached the frames.
bool ViewWindow::shows_settings(const Picture& p) const {
  std::int32_t w = 0, h = 0;
  settings_.picture_size(&w, &h);
  return p.width == w && p.height == h && p.bit_count == picture_bit_count(settings_.options());
}

KelmStatus ViewWindow::capture_to_avi(std::int32_t start, const char* file_name) {
  if (!converter_) return KELM_ERR_ARGUMENT;
  if (start == 0) return status_of(recorder_.stop());
  // The file is made for the format the view shows from now on, which may not have reached the
  // converter yet (a size or depth change just made, or made while paused); the recorder takes
  // the format of the first picture it records in any case. The rate is the view's last
  // measurement, until the recording measures its own.
  std::int32_t w = 0, h = 0;
  settings_.picture_size(&w, &h);
  int bits = picture_bit_count(settings_.options());
  std::lock_guard guard(view_mutex_);  // between frames
  if (!FrameConverter::supported_size(w, h, bits)) {
    w = converter_->width();
    h = converter_->height();
    bits = converter_->bit_count();
  }
  return status_of(
      recorder_.start(file_name ? file_name : "", w, h, bits, double(pipeline_.frame_rate())));
}

}  // namespace kelm
