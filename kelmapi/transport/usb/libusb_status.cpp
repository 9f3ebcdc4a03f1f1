/*
 * Turns libusb's numeric codes into the link's status values and into text for the user. The three
 * functions are plain switches with no shared state. Any code not listed falls to a generic
 * result: Failed, or libusb's own error string after "USB error: ".
 */
#include "libusb_status.h"

namespace kelm::usb {

LinkStatus status_from_error(int error) {
  switch (error) {
    case LIBUSB_SUCCESS: return LinkStatus::Ok;
    case LIBUSB_ERROR_TIMEOUT: return LinkStatus::Timeout;
    case LIBUSB_ERROR_OVERFLOW: return LinkStatus::Overflow;
    case LIBUSB_ERROR_NO_DEVICE: return LinkStatus::Gone;
    // An interrupted call reports Cancelled, the same status a transfer finished as cancelled gets
    // from status_from_transfer.
    case LIBUSB_ERROR_INTERRUPTED: return LinkStatus::Cancelled;
    default: return LinkStatus::Failed;
  }
}

LinkStatus status_from_transfer(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return LinkStatus::Ok;
    case LIBUSB_TRANSFER_TIMED_OUT: return LinkStatus::Timeout;
    case LIBUSB_TRANSFER_CANCELLED: return LinkStatus::Cancelled;
    case LIBUSB_TRANSFER_OVERFLOW: return LinkStatus::Overflow;
    case LIBUSB_TRANSFER_NO_DEVICE: return LinkStatus::Gone;
    // A stalled endpoint gets no status of its own: it and a generic transfer error both end as
    // Failed.
    case LIBUSB_TRANSFER_STALL:
    case LIBUSB_TRANSFER_ERROR:
    default: return LinkStatus::Failed;
  }
}

std::string open_failure_reason(int error) {
  switch (error) {
    case LIBUSB_ERROR_ACCESS:
      return "permission denied: install the udev rule packaging/udev/60-kelm.rules";
    case LIBUSB_ERROR_BUSY: return "held by another program";
    case LIBUSB_ERROR_NO_DEVICE:
    // Both codes give the same unplugged message.
    case LIBUSB_ERROR_NOT_FOUND: return "gone: the camera was unplugged";
    case LIBUSB_ERROR_NO_MEM: return "out of memory";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "not supported by this system's USB stack";
    default: return std::string("USB error: ") + libusb_strerror(error);
  }
}

}  // namespace kelm::usb
