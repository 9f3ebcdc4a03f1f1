/*
 * Wraps one library handle per Camera. The constructor works through the library's first-free open
 * order to reach a wanted index. Setters keep a CapInfo record in step with the device, and a
 * counted live view feeds streams, recordings and the automatic loops through FrameSinks. A
 * process-wide set of open indices lets a failed open tell "held by this process" apart from
 * "missing". Long waits drop calls_ before asking Python whether to stop, then take it again and
 * check that the handle is still live, because close may run in the meantime.
 */
#include "camera.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "status_error.h"

namespace kelm::python {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSensorWidth = 2048;  // the largest picture the camera delivers
constexpr int kSensorHeight = 1536;
constexpr std::size_t kSerialBytes = 64;  // the library writes at most 40
constexpr const char* kName = "kelm";
// How often a long wait asks whether Python wants to stop.
constexpr auto kWaitSlice = 100ms;
// A recording whose frames stopped coming gives up after its length times this, plus a minute.
constexpr double kRecordSlack = 10;

// Cameras this process has open: a second Camera on one of them is busy, not missing.
std::mutex g_open_m;
// Guarded by g_open_m; an index goes in after a successful open and comes out in close.
std::set<int> g_open;

CapInfo default_record(std::uint8_t* buffer) {
  // What kelmcap and the viewer start from: a quick 800 x 600 window, mid exposure and gains.
  return CapInfo{buffer, 600, 800, 0, 0, 50, {44, 44, 44}, 0};
}

std::string held_message(int index) {
  return "camera " + std::to_string(index) + " is not free: another Camera or program holds it";
}

// Any successful stat counts, whatever kind of file it is.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Every handle stays open until the loop ends. The library hands out the first free camera, so
// releasing each one at once would get it back and never reach the next. The first failed open
// ends the list, whatever its status.
std::vector<CameraEntry> free_cameras() {
  std::vector<CameraEntry> found;
  std::vector<KelmHandle> held;
  CapInfo info = default_record(nullptr);
  for (;;) {
    KelmHandle h = nullptr;
    int index = -1;
    if (KelmInitialize(kName, &index, &info, &h) != KELM_OK) {
      // A handle left set by a failed call is released so that the camera is not kept.
      if (h) KelmUninitialize(&h);
      break;
    }
    char serial[kSerialBytes] = {};
    // The status is not checked; a failed read leaves an empty serial because the buffer starts
    // zeroed.
    KelmGetSerialsNum(h, serial);
    found.push_back({index, serial});
    held.push_back(h);
  }
  for (KelmHandle& h : held) KelmUninitialize(&h);
  return found;
}

// raw_ holds one byte per sensor pixel, 2048 x 1536 = 3,145,728 bytes, and picture_ holds a 24-bit
// picture of the same size. info_ is built last and points at raw_.
Camera::Camera(std::optional<int> index)
    : raw_(std::size_t(kSensorWidth) * kSensorHeight),
      picture_(PictureGeometry{kSensorWidth, kSensorHeight, 24}.bytes()),
      info_(default_record(raw_.data())) {
  // The library opens the first free camera: to reach camera N, hold the ones before it.
  std::vector<KelmHandle> passed;
  int status = KELM_OK;
  // Set when an index above the wanted one opened first, which shows the wanted camera is held
  // elsewhere rather than missing.
  bool skipped = false;
  for (;;) {
    KelmHandle h = nullptr;
    int got = -1;
    status = KelmInitialize(kName, &got, &info_, &h);
    if (status != KELM_OK) {
      if (h) KelmUninitialize(&h);
      break;
    }
    // With no wanted index, the first camera that opens is kept.
    if (!index || got == *index) {
      handle_ = h;
      index_ = got;
      break;
    }
    passed.push_back(h);
    // Once an index above the wanted one opens, the search stops: wanting 1 and getting 0 and then
    // 2 sets skipped.
    if (got > *index) {
      skipped = true;
      break;
    }
  }
  // Cameras held only to step past them are released whether or not the wanted one opened.
  for (KelmHandle& h : passed) KelmUninitialize(&h);
  std::lock_guard open_lock(g_open_m);
  if (!handle_) {
    // The busy causes are checked before not-found, so a camera held by another Camera here, or
    // passed over, reports CameraBusy; any other failure reports the library's status.
    if (index && (skipped || g_open.count(*index))) throw BindingError("CameraBusy", held_message(*index));
    if (!index && !g_open.empty())
      throw BindingError("CameraBusy", "no free camera: this process holds " +
                                           std::to_string(g_open.size()) + " already");
    if (index && status == KELM_ERR_NO_DEVICE)
      throw BindingError("NoCamera", "camera " + std::to_string(*index) + " was not found (or another program holds it)");
    throw StatusError(status, "opening a camera");
  }
  // The index is added only after a successful open, so a constructor that fails leaves the set
  // unchanged.
  g_open.insert(index_);
  // Pushes the whole record, with raw_ as its buffer, so the device starts from the settings in
  // info_.
  check(KelmSetCapInfo(handle_, &info_), "applying the capture settings");
  char serial[kSerialBytes] = {};
  // A failed serial read leaves serial_ empty instead of failing the open.
  if (KelmGetSerialsNum(handle_, serial) == KELM_OK) serial_ = serial;
}

Camera::~Camera() { close(); }

// The stream is detached and dropped before the handle is released; the view count then goes to
// zero because releasing the handle ends the view.
void Camera::close() {
  std::lock_guard lock(calls_);
  if (!handle_) return;
  if (stream_) {
    sinks_.detach_queue();
    stream_.reset();
  }
  KelmUninitialize(&handle_);  // also stops the view
  view_users_ = 0;
  std::lock_guard open_lock(g_open_m);
  // An index left in g_open would make a later open of it in this process report busy.
  g_open.erase(index_);
}

bool Camera::closed() const {
  std::lock_guard lock(calls_);
  return handle_ == nullptr;
}

// Every device call goes through this, so a closed Camera throws CameraClosed instead of passing a
// null handle.
KelmHandle Camera::live_handle() const {
  if (!handle_) throw BindingError("CameraClosed", "the camera is closed");
  return handle_;
}

void Camera::push_record(const char* doing) { check(KelmSetCapInfo(live_handle(), &info_), doing); }

void Camera::refuse_while_viewing(const char* what) const {
  // The frame callback copies pictures of the size the view started with.
  if (view_users_ > 0)
    throw BindingError("CameraBusy", std::string(what) + " cannot change while a live view runs (stream, "
                                                         "recording, preview or automatic function)");
}

std::pair<int, int> Camera::size() const {
  std::lock_guard lock(calls_);
  return {info_.Width, info_.Height};
}

void Camera::set_size(int width, int height) {
  std::lock_guard lock(calls_);
  live_handle();
  refuse_while_viewing("the size");
  // On failure the old record comes back, so info_ keeps matching what the device last accepted.
  const CapInfo before = info_;
  info_.Width = width;
  info_.Height = height;
  try {
    push_record("setting the size");
  } catch (...) {
    info_ = before;
    throw;
  }
}

std::pair<int, int> Camera::offset() const {
  std::lock_guard lock(calls_);
  return {info_.OffsetH, info_.OffsetV};
}

void Camera::set_offset(int horizontal, int vertical) {
  std::lock_guard lock(calls_);
  // Unlike the size, the offset is not refused while a view runs.
  info_.OffsetH = horizontal;
  info_.OffsetV = vertical;
  push_record("setting the offset");
}

int Camera::exposure() const {
  std::lock_guard lock(calls_);
  return info_.Exposure;
}

void Camera::set_exposure(int exposure) {
  std::lock_guard lock(calls_);
  info_.Exposure = exposure;
  push_record("setting the exposure");
}

std::array<int, 3> Camera::gains() const {
  std::lock_guard lock(calls_);
  return {info_.Gain[0], info_.Gain[1], info_.Gain[2]};
}

void Camera::set_gains(const std::array<int, 3>& gains) {
  std::lock_guard lock(calls_);
  // Each gain is cut to one byte: 300 becomes 44.
  for (int c = 0; c < 3; ++c) info_.Gain[c] = static_cast<std::uint8_t>(gains[std::size_t(c)]);
  push_record("setting the gains");
}

std::optional<float> Camera::gamma() const {
  std::lock_guard lock(calls_);
  return gamma_;
}

void Camera::set_gamma(std::optional<float> gamma) {
  std::lock_guard lock(calls_);
  // Without a gamma the library gets 1.0 with the off flag; gamma_ changes only once the call
  // succeeds.
  check(KelmSetGammaValue(live_handle(), gamma.value_or(1.0f), gamma ? 1 : 0), "setting the gamma");
  gamma_ = gamma;
}

std::optional<std::array<int, 3>> Camera::colour_offsets() const {
  std::lock_guard lock(calls_);
  return colour_offsets_;
}

void Camera::set_colour_offsets(const std::optional<std::array<int, 3>>& offsets) {
  std::lock_guard lock(calls_);
  const std::array<int, 3> o = offsets.value_or(std::array<int, 3>{0, 0, 0});
  // Without offsets the library gets zeros with the off flag; the stored value changes only on
  // success.
  check(KelmEnableColorOffset(live_handle(), o[0], o[1], o[2], offsets ? 1 : 0), "setting the colour offsets");
  colour_offsets_ = offsets;
}

bool Camera::clear_view() const {
  std::lock_guard lock(calls_);
  return clear_view_;
}

void Camera::set_clear_view(bool on) {
  std::lock_guard lock(calls_);
  check(KelmSetParam(live_handle(), 2, on), "setting clear view");
  clear_view_ = on;
}

bool Camera::mono() const {
  std::lock_guard lock(calls_);
  return mono_;
}

void Camera::set_mono(bool on) {
  std::lock_guard lock(calls_);
  live_handle();
  refuse_while_viewing("black and white");
  check(KelmSetParam(handle_, 0, on), "setting black and white");
  mono_ = on;
}

bool Camera::upside_down() const {
  std::lock_guard lock(calls_);
  return upside_down_;
}

void Camera::set_upside_down(bool on) {
  std::lock_guard lock(calls_);
  check(KelmSetParam(live_handle(), 3, on), "setting upside down");
  upside_down_ = on;
}

int Camera::scale_mode() const {
  std::lock_guard lock(calls_);
  return scale_mode_;
}

void Camera::set_scale_mode(int mode) {
  std::lock_guard lock(calls_);
  KelmHandle h = live_handle();
  check(KelmSetScaleModeByName(h, mode), "setting the scale mode");
  // The library changed its stored control byte; every fetch and KelmSetCapInfo sends ours, so
  // ours takes the same bits (3 and 4).
  const std::uint8_t bits = mode == 1 ? 0x08 : mode == 2 ? 0x10 : 0x00;
  // Clears bits 3 and 4 (mask 0x18) and sets the new mode's bit: mode 2 on a Control of 0x0B gives
  // 0x13.
  info_.Control = static_cast<std::uint8_t>((info_.Control & ~0x18) | bits);
  scale_mode_ = mode;
  // The updated Control goes out at once, so the record and the library agree before the next
  // fetch.
  push_record("setting the scale mode");
}

Pixels Camera::capture(CaptureKind kind, bool rgb) {
  std::lock_guard lock(calls_);
  KelmHandle h = live_handle();
  Pixels p;
  p.height = info_.Height;
  p.width = info_.Width;
  p.channels = kind == CaptureKind::Colour ? 3 : 1;
  // Sized from the record's current size: a colour capture at 800 x 600 takes 1,440,000 bytes.
  p.data.reset(new std::uint8_t[std::size_t(p.height) * std::size_t(p.width) * std::size_t(p.channels)]);
  if (kind == CaptureKind::Raw) {
    // A copy of the record carries the array's pointer, so info_ keeps raw_ as its buffer.
    CapInfo into = info_;
    into.Buffer = p.data.get();  // straight into the array's memory
    check(KelmGetRawFrame(h, &into), "capturing a raw frame");
    return p;
  }
  // In mono mode picture_ holds 8-bit pixels, otherwise 24-bit; the geometry tells the copy
  // routines which.
  const PictureGeometry g{info_.Width, info_.Height, mono_ ? 8 : 24};
  check(KelmGetRgbFrame(h, &info_, picture_.data()), "capturing a frame");
  if (kind == CaptureKind::Colour)
    copy_colour(picture_.data(), g, rgb, p.data.get());
  else
    copy_grey(picture_.data(), g, p.data.get());
  return p;
}

void Camera::save(const std::string& path, StillFormat format, int quality) {
  std::lock_guard lock(calls_);
  KelmHandle h = live_handle();
  const std::string doing = "saving " + path;
  ::unlink(path.c_str());  // so a file that is there afterwards is the new one
  switch (format) {
    case StillFormat::Bmp: check(KelmGetRgbFrameToBmp(h, &info_, nullptr, path.c_str()), doing); break;
    case StillFormat::Jpeg: check(KelmGetRgbFrameToJpeg(h, &info_, nullptr, path.c_str(), quality), doing); break;
    case StillFormat::RawBmp: check(KelmGetRawFrameToBmp(h, &info_, path.c_str()), doing); break;
  }
  // A file writer's failure may stay unreported (the JPEG writer's does).
  if (!exists(path)) throw StatusError(KELM_ERR_FILE, doing);
}

void Camera::start_view_locked() {
  KelmHandle h = live_handle();
  sinks_.restart();
  // Headless in a program without a Qt GUI application, as a Python process normally is.
  check(KelmStartView(h, kName, 0, 0, 0, -1, -1, nullptr, 0), "starting the live view");
  // sinks_ is restarted before the view starts and is the callback's context; the callback is set
  // only once the view runs.
  check(KelmSetFrameCallback(h, &FrameSinks::on_frame, &sinks_), "starting the live view");
}

void Camera::stop_view_locked() {
  if (!handle_) return;
  // The callback is cleared before the view stops; failures are ignored because this also runs
  // during teardown.
  KelmSetFrameCallback(handle_, nullptr, nullptr);
  KelmStopView(handle_);
}

void Camera::acquire_view() {
  std::lock_guard lock(calls_);
  // Counted: only the first user starts the view, and every later user shares it.
  if (view_users_ == 0) start_view_locked();
  ++view_users_;
}

void Camera::release_view() {
  std::lock_guard lock(calls_);
  // A release with no matching acquire is ignored, so the count never goes below zero.
  if (view_users_ == 0) return;
  if (--view_users_ == 0) stop_view_locked();
}

float Camera::frame_rate() {
  std::lock_guard lock(calls_);
  float fps = 0;
  check(KelmGetFrameRate(live_handle(), &fps), "reading the frame rate");
  return fps;
}

std::shared_ptr<FrameQueue> Camera::open_stream(std::size_t max_queue, bool rgb) {
  std::unique_lock lock(calls_);
  live_handle();
  // A view feeds one queue, so a second stream is refused and the first is kept.
  if (stream_) throw BindingError("CameraBusy", "this camera already has an open stream");
  // The queue's geometry is fixed here; refuse_while_viewing keeps the size and mono from changing
  // while the stream holds the view.
  auto queue = std::make_shared<FrameQueue>(PictureGeometry{info_.Width, info_.Height, mono_ ? 8 : 24},
                                            max_queue, rgb);
  if (view_users_ == 0) start_view_locked();
  ++view_users_;
  stream_ = queue;
  sinks_.attach(queue);
  return queue;
}

void Camera::close_stream(const std::shared_ptr<FrameQueue>& queue) {
  std::lock_guard lock(calls_);
  // A queue this camera no longer owns, after close or with another stream open, is only closed
  // and the view count is left alone.
  if (!handle_ || stream_ != queue) {
    queue->close();
    return;
  }
  sinks_.detach_queue();
  stream_.reset();
  // The stream's share of the view is given back; the last user stops it.
  if (view_users_ > 0 && --view_users_ == 0) stop_view_locked();
}

int Camera::record(const std::string& path, std::optional<double> seconds, std::optional<int> frames,
                   const Interrupted& interrupted) {
  // The view is taken before calls_, and the guard gives it back on every exit, including the
  // throws below.
  acquire_view();
  struct Release {
    Camera* c;
    ~Release() { c->release_view(); }
  } release{this};
  std::unique_lock lock(calls_);
  const std::string doing = "recording " + path;
  // Started and ended on a paused view, so the frames counted are exactly the frames in the file.
  check(KelmPauseView(live_handle(), 1), doing);
  // If the file cannot start, the view is resumed before the error is raised, so it is not left
  // paused.
  if (int r = KelmCaptureToAvi(handle_, 1, path.c_str()); r != KELM_OK) {
    KelmPauseView(handle_, 0);
    throw StatusError(r, doing);
  }
  // Counting starts while the view is paused, so frames delivered after the resume are the ones
  // the file receives.
  const std::uint64_t first = sinks_.frames();
  KelmPauseView(handle_, 0);
  const auto start = Clock::now();
  const double length = seconds.value_or(0);
  // The limit is start + max(length, 1) x 10 + 60 seconds: a 5 s recording gives up after 110 s,
  // and one limited only by frames gives up after 70 s.
  const auto give_up = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(std::max(length, 1.0) * kRecordSlack + 60));
  bool stopped = false, stalled = false;
  lock.unlock();  // asking Python takes the interpreter lock: never with calls_ held
  for (;;) {
    const auto now = Clock::now();
    // Only frames since the start count toward the limit.
    if (frames && sinks_.frames() - first >= std::uint64_t(*frames)) break;
    if (seconds && std::chrono::duration<double>(now - start).count() >= *seconds) break;
    if (now >= give_up) {
      stalled = true;
      break;
    }
    if (interrupted && interrupted()) {
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  lock.lock();
  KelmHandle h = live_handle();  // closed meanwhile: the recording ended with the view
  KelmPauseView(h, 1);
  // Read while paused, just before the file is closed, to match the frames it holds.
  const int recorded = static_cast<int>(sinks_.frames() - first);
  const int end = KelmCaptureToAvi(h, 0, path.c_str());
  KelmPauseView(h, 0);
  // An interrupt is reported after the file is closed and takes precedence over any error from
  // closing it.
  if (stopped) throw BindingError("KeyboardInterrupt", "recording " + path + " stopped");
  check(end, doing);
  // A stall still keeps the closed file; the message gives how many frames it holds.
  if (stalled)
    throw BindingError("Timeout", "recording " + path + ": frames stopped coming (" + std::to_string(recorded) +
                                      " recorded)");
  return recorded;
}

void Camera::LoopResult::reset() {
  std::lock_guard lock(m);
  done = false;
}

void Camera::LoopResult::set(std::uint32_t v) {
  std::lock_guard lock(m);
  value = v;
  done = true;
  cv.notify_all();
}

std::uint32_t Camera::LoopResult::result() {
  std::lock_guard lock(m);
  return value;
}

// Waits at most kWaitSlice at a time and asks interrupted with m released, because set needs m to
// report.
bool Camera::LoopResult::wait(std::chrono::milliseconds limit, const Interrupted& interrupted) {
  const auto deadline = Clock::now() + limit;
  std::unique_lock lock(m);
  while (!done) {
    if (Clock::now() >= deadline) return false;
    cv.wait_until(lock, std::min(deadline, Clock::now() + kWaitSlice));
    if (done) break;
    if (interrupted) {
      lock.unlock();
      if (interrupted()) throw BindingError("KeyboardInterrupt", "interrupted");
      lock.lock();
    }
  }
  return true;
}

// self is the LoopResult that run_loop passed when it switched the loop on.
void Camera::on_awb(std::uint32_t result, void* self) { static_cast<LoopResult*>(self)->set(result); }

void Camera::on_ae(std::int32_t result, void* self) {
  static_cast<LoopResult*>(self)->set(static_cast<std::uint32_t>(result));
}

std::uint32_t Camera::run_loop(LoopResult& loop, const std::function<int(int)>& toggle, const char* what,
                              std::chrono::milliseconds limit, const Interrupted& interrupted,
                              std::unique_lock<std::mutex>& lock) {
  // The caller passes lock unlocked; the result is reset under calls_ before the loop starts, so
  // an earlier report cannot count.
  lock.lock();
  loop.reset();
  live_handle();
  // toggle(1) gives the library the callback and the LoopResult to report into.
  check(toggle(1), std::string("starting ") + what);
  lock.unlock();  // asking Python takes the interpreter lock: never with calls_ held
  bool reported = false;
  try {
    reported = loop.wait(limit, interrupted);
  } catch (...) {
    // On an interrupt the loop is switched off if the camera is still open, then the exception
    // continues.
    lock.lock();
    if (handle_) toggle(0);
    throw;
  }
  lock.lock();
  // Throws CameraClosed if close ran during the wait.
  live_handle();
  if (!reported) {
    // No report before the limit: the loop is switched off before Timeout is raised.
    toggle(0);
    throw BindingError("Timeout", std::string(what) + " did not finish in time");
  }
  return loop.result();
}

WhiteBalance Camera::auto_white_balance(int target, std::chrono::milliseconds limit,
                                        const Interrupted& interrupted) {
  {
    std::lock_guard lock(calls_);
    // Checked before taking the view, so a closed or mono camera fails without starting one.
    live_handle();
    // The library ignores the request on a grey picture, and would never report.
    if (mono_) throw BindingError("InvalidState", "white balance needs colour pictures: mono is on");
  }
  acquire_view();
  struct Release {
    Camera* c;
    ~Release() { c->release_view(); }
  } release{this};
  std::unique_lock lock(calls_, std::defer_lock);
  const std::uint32_t v = run_loop(
      awb_, [&](int on) { return KelmSetDoAWB(handle_, on, target, on ? &Camera::on_awb : nullptr, on ? &awb_ : nullptr); },
      "white balance", limit, interrupted, lock);
  // The report is packed: red in bits 0 to 7, green in 8 to 15, blue in 16 to 23 and half the
  // exposure in the top byte, so 0x40302010 gives 16, 32, 48 and 128.
  const WhiteBalance wb{int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24) * 2};
  // Keep what the loop reached: every later fetch and record sends ours.
  info_.Gain[0] = std::uint8_t(wb.red);
  info_.Gain[1] = std::uint8_t(wb.green);
  info_.Gain[2] = std::uint8_t(wb.blue);
  info_.Exposure = wb.exposure;
  push_record("keeping the white balance");
  return wb;
}

int Camera::auto_exposure(int target, std::chrono::milliseconds limit, const Interrupted& interrupted) {
  acquire_view();
  struct Release {
    Camera* c;
    ~Release() { c->release_view(); }
  } release{this};
  std::unique_lock lock(calls_, std::defer_lock);
  const std::uint32_t v = run_loop(
      ae_, [&](int on) { return KelmSetDoAE(handle_, on, target, on ? &Camera::on_ae : nullptr, on ? &ae_ : nullptr); },
      "auto exposure", limit, interrupted, lock);
  // The loop's report is the exposure itself; it is stored and pushed so later fetches keep it.
  info_.Exposure = static_cast<std::int32_t>(v);
  push_record("keeping the exposure");
  return info_.Exposure;
}

int Camera::auto_focus(std::chrono::milliseconds limit, const Interrupted& interrupted) {
  acquire_view();
  struct Release {
    Camera* c;
    ~Release() { c->release_view(); }
  } release{this};
  std::unique_lock lock(calls_);
  // The watch takes the current size and depth; its Unwatch guard removes it from sinks_ before
  // the watch goes out of scope.
  FocusWatch watch(PictureGeometry{info_.Width, info_.Height, mono_ ? 8 : 24});
  sinks_.watch(&watch);
  struct Unwatch {
    FrameSinks& s;
    ~Unwatch() { s.watch(nullptr); }
  } unwatch{sinks_};
  check(KelmSetDoAF(live_handle(), 1), "starting auto focus");
  lock.unlock();  // asking Python takes the interpreter lock: never with calls_ held
  const auto deadline = Clock::now() + limit;
  bool ended = false, stopped = false;
  while (!ended && !stopped && Clock::now() < deadline) {
    // Each wait lasts at most kWaitSlice or the time left before the deadline, whichever is
    // shorter.
    ended = watch.wait(std::min<std::chrono::milliseconds>(
        kWaitSlice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())));
    // Python is asked only when a slice ended before the search finished.
    stopped = !ended && interrupted && interrupted();
  }
  lock.lock();
  live_handle();
  // Only a search that did not finish is switched off, whether it was interrupted or ran out of
  // time.
  if (!ended) KelmSetDoAF(handle_, 0);
  if (stopped) throw BindingError("KeyboardInterrupt", "interrupted");
  if (!ended) throw BindingError("Timeout", "auto focus did not finish in time");
  // The result is the count of frames the watch saw during the search.
  return watch.marked_frames();
}

void Camera::focus(int steps, bool backward) {
  std::lock_guard lock(calls_);
  check(KelmAutoFocus(live_handle(), steps, backward ? 1 : 0), "moving the focus");
}

void Camera::light(int level) {
  std::lock_guard lock(calls_);
  check(KelmLedControl(live_handle(), level), "setting the light");
}

int Camera::read_register(int reg) {
  std::lock_guard lock(calls_);
  std::uint16_t v = 0;
  check(KelmRegOperation(live_handle(), reg, &v, 0), "reading register " + std::to_string(reg));
  return v;
}

int Camera::write_register(int reg, int value) {
  std::lock_guard lock(calls_);
  // The value is cut to 16 bits, and the method returns v as it stands after the call.
  std::uint16_t v = static_cast<std::uint16_t>(value);
  check(KelmRegOperation(live_handle(), reg, &v, 1), "writing register " + std::to_string(reg));
  return v;
}

}  // namespace kelm::python
