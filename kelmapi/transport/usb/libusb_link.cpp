#include "libusb_link.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "libusb_status.h"
#include "trace.h"

namespace kelm::usb {
namespace {

// After cancelling, the kernel hands the transfer back promptly; this only bounds a broken stack.
constexpr std::chrono::milliseconds kCancelGrace{2000};
// String descriptors are a control request answered by the device's firmware at once.
constexpr std::chrono::milliseconds kDescriptorLimit{1000};
// The largest string descriptor (bLength is one byte).
constexpr std::size_t kMaxDescriptor = 255;

void LIBUSB_CALL on_transfer_done(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

timeval to_timeval(std::chrono::steady_clock::duration d) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  if (us < 0) us = 0;
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

}  // namespace

LibusbLink::LibusbLink(Context context, DeviceHandle handle, Endpoints endpoints, std::string name)
    : context_(std::move(context)),
      handle_(std::move(handle)),
      claim_(std::make_unique<ClaimedInterface>(*handle_, endpoints.interface_number)),
      endpoints_(endpoints),
      name_(std::move(name)) {}

LibusbLink::~LibusbLink() {
  claim_.reset();
  handle_.reset();
}

LinkStatus LibusbLink::run(Transfer& t, std::chrono::milliseconds limit, int* actual) {
  *actual = 0;
  // On the heap: if the transfer never comes back, the callback may still fire after we return.
  auto completed_flag = std::make_unique<int>(0);
  int& completed = *completed_flag;
  t->user_data = completed_flag.get();
  t->callback = on_transfer_done;
  t->timeout = 0;  // the deadline below is the only one
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return LinkStatus::Cancelled;
    if (broken_) return LinkStatus::Failed;
    int r = libusb_submit_transfer(t.get());
    if (r != LIBUSB_SUCCESS) {
      KELM_TRACE("usb %s: submit to endpoint 0x%02x failed: %s", name_.c_str(), t->endpoint,
                 libusb_error_name(r));
      return status_from_error(r);
    }
    in_flight_ = t.get();
  }

  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + limit;
  bool timed_out = false;
  while (!completed) {
    auto now = clock::now();
    if (now >= deadline) {
      if (!timed_out) {
        timed_out = true;
        libusb_cancel_transfer(t.get());
        deadline = now + kCancelGrace;
        continue;
      }
      // libusb still owns the transfer and may write into its buffer: never reuse or free it,
      // and refuse further traffic; closing the handle makes the kernel drop it.
      KELM_TRACE("usb %s: transfer did not return after cancel; link unusable", name_.c_str());
      std::lock_guard lock(mutex_);
      in_flight_ = nullptr;
      broken_ = true;
      (void)t.release();
      (void)completed_flag.release();
      return LinkStatus::Failed;
    }
    timeval tv = to_timeval(deadline - now);
    int r = libusb_handle_events_timeout_completed(context_.get(), &tv, &completed);
    if (r != LIBUSB_SUCCESS && r != LIBUSB_ERROR_INTERRUPTED) {
      KELM_TRACE("usb %s: event handling failed: %s", name_.c_str(), libusb_error_name(r));
    }
  }

  bool cancelled;
  {
    std::lock_guard lock(mutex_);
    in_flight_ = nullptr;
    cancelled = cancelled_;
  }
  *actual = t->actual_length;
  LinkStatus s = status_from_transfer(t->status);
  if (s == LinkStatus::Cancelled && !cancelled && timed_out) s = LinkStatus::Timeout;
  if (s != LinkStatus::Ok) {
    KELM_TRACE("usb %s: transfer on endpoint 0x%02x ended %s%s after %d bytes", name_.c_str(),
               t->endpoint, libusb_error_name(t->status), timed_out ? " (time limit)" : "",
               t->actual_length);
  }
  return s;
}

LinkStatus LibusbLink::write(const std::uint8_t* data, std::size_t n,
                             std::chrono::milliseconds limit) {
  if (n > INT_MAX) return LinkStatus::Failed;
  Transfer t(libusb_alloc_transfer(0));
  if (!t) return LinkStatus::Failed;
  // libusb's signature is not const-correct; an OUT transfer only reads the buffer.
  libusb_fill_bulk_transfer(t.get(), handle_.get(), endpoints_.out, const_cast<std::uint8_t*>(data),
                            static_cast<int>(n), nullptr, nullptr, 0);
  int actual = 0;
  LinkStatus s = run(t, limit, &actual);
  if (s == LinkStatus::Ok && static_cast<std::size_t>(actual) != n) {
    KELM_TRACE("usb %s: short write, %d of %zu bytes", name_.c_str(), actual, n);
    return LinkStatus::Failed;
  }
  return s;
}

LinkStatus LibusbLink::read(std::uint8_t* dst, std::size_t capacity, std::size_t* got,
                            std::chrono::milliseconds limit) {
  *got = 0;
  if (capacity > INT_MAX) capacity = INT_MAX;  // one transfer; the device never sends that much
  Transfer t(libusb_alloc_transfer(0));
  if (!t) return LinkStatus::Failed;
  // The transfer's length is the destination's capacity: the kernel writes no byte past it and
  // reports a device that had more as an overflow.
  libusb_fill_bulk_transfer(t.get(), handle_.get(), endpoints_.in, dst, static_cast<int>(capacity),
                            nullptr, nullptr, 0);
  int actual = 0;
  LinkStatus s = run(t, limit, &actual);
  *got = static_cast<std::size_t>(actual);
  return s;
}

bool LibusbLink::string_descriptor(std::uint8_t index, std::uint16_t language, std::uint8_t* out,
                                   std::size_t capacity, std::size_t* got) {
  *got = 0;
  const std::size_t want = std::min(capacity, kMaxDescriptor);
  // The same GET_DESCRIPTOR request libusb_get_string_descriptor() makes, sent through run() so
  // that it shares the deadline, the cancel and the error mapping of the bulk transfers.
  // The transfer owns the buffer (freed with it), so a transfer that never returns keeps it.
  Transfer t(libusb_alloc_transfer(0));
  if (!t) return false;
  auto* buf = static_cast<unsigned char*>(std::malloc(LIBUSB_CONTROL_SETUP_SIZE + want));
  if (!buf) return false;
  libusb_fill_control_setup(buf, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                            static_cast<std::uint16_t>((LIBUSB_DT_STRING << 8) | index), language,
                            static_cast<std::uint16_t>(want));
  libusb_fill_control_transfer(t.get(), handle_.get(), buf, nullptr, nullptr, 0);
  t->flags |= LIBUSB_TRANSFER_FREE_BUFFER;
  int actual = 0;
  LinkStatus s = run(t, kDescriptorLimit, &actual);
  if (s != LinkStatus::Ok) return false;
  std::size_t n = std::min(static_cast<std::size_t>(actual), want);
  std::memcpy(out, libusb_control_transfer_get_data(t.get()), n);
  *got = n;
  return true;
}

void LibusbLink::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  // The transfer comes back as cancelled to the thread driving it, which wakes at once.
  if (in_flight_) libusb_cancel_transfer(in_flight_);
}

void LibusbLink::resume() {
  std::lock_guard lock(mutex_);
  cancelled_ = false;
}

}  // namespace kelm::usb
