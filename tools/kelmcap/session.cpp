/*
 * Opens one camera and owns it until destruction. open fills the buffers and the capture record,
 * claims the wanted camera, then applies the capture and processing settings. start_view starts
 * the live view and installs on_frame, which counts every picture and forwards it to whichever
 * listener is set at that moment. The destructor releases the handle, also when open fails after
 * claiming it.
 */
#include "session.h"

#include "status_text.h"

namespace kelmcap {

namespace {
// Buffers are sized for 2048 x 1536 whatever the settings; the RGB one holds three bytes per
// pixel.
constexpr std::size_t kRawBytes = 2048 * 1536;
}

std::unique_ptr<Session> Session::open(const Settings& settings, std::string* error) {
  std::unique_ptr<Session> s(new Session(settings));
  s->raw_.assign(kRawBytes, 0);
  s->rgb_.assign(kRawBytes * 3, 0);
  s->info_ = cap_info(settings, s->raw_.data());

  // The library opens the first free camera; to reach camera N, hold the ones before it.
  std::vector<KelmHandle> held;
  int status = KELM_OK;
  // For camera 2 with 0 and 1 free, indices 0 and 1 are held and 2 is kept. If 2 is busy, the next
  // index returned is 3, past the wanted one, and the loop ends with KELM_ERR_NO_DEVICE.
  for (;;) {
    KelmHandle h = nullptr;
    int index = -1;
    status = KelmInitialize("kelmcap", &index, &s->info_, &h);
    if (status != KELM_OK) {
      if (h) KelmUninitialize(&h);
      break;
    }
    if (settings.camera < 0 || index == settings.camera) {
      s->handle_ = h;
      s->index_ = index;
      break;
    }
    held.push_back(h);
    if (index > settings.camera) {
      status = KELM_ERR_NO_DEVICE;
      break;
    }
  }
  // Held cameras are released only after the search ends, so none of them can be handed out again
  // while it runs.
  for (KelmHandle& h : held) KelmUninitialize(&h);
  if (!s->handle_) {
    *error = settings.camera < 0 ? std::string("cannot open a camera: ") + status_text(status)
                                 : "camera " + std::to_string(settings.camera) +
                                       " is not free or does not exist: " + status_text(status);
    return nullptr;
  }

  char serial[64] = {};
  if (KelmGetSerialsNum(s->handle_, serial) == KELM_OK) s->serial_ = serial;
  if (int r = KelmSetCapInfo(s->handle_, &s->info_); r != KELM_OK) {
    *error = std::string("cannot apply the capture settings: ") + status_text(r);
    return nullptr;
  }
  if (int r = apply_processing(s->handle_, settings); r != KELM_OK) {
    *error = std::string("cannot apply the display settings: ") + status_text(r);
    return nullptr;
  }
  return s;
}

Session::~Session() {
  if (handle_) KelmUninitialize(&handle_);
}

int Session::picture_bits() const { return grey_picture(settings_) ? 8 : 24; }

std::size_t Session::picture_stride() const {
  return (std::size_t(info_.Width) * std::size_t(picture_bits()) / 8 + 3) / 4 * 4;
}

std::size_t Session::picture_bytes() const { return picture_stride() * std::size_t(info_.Height); }

void Session::on_frame(std::uint8_t* picture, std::int32_t*, void* context) {
  auto* self = static_cast<Session*>(context);
  self->frames_.fetch_add(1, std::memory_order_relaxed);
  if (FrameListener* l = self->listener_.load(std::memory_order_acquire)) l->on_picture(picture);
}

int Session::start_view() {
  // 0x10CF0000: a visible top-level window with caption and sizing frame, where there is a GUI.
  int r = KelmStartView(handle_, "kelmcap", 0x10CF0000, 0, 0, -1, -1, nullptr, 0);
  if (r != KELM_OK) return r;
  return KelmSetFrameCallback(handle_, &Session::on_frame, this);
}

int Session::frames_seen() const { return frames_.load(std::memory_order_relaxed); }

}  // namespace kelmcap
