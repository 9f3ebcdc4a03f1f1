// The one place where libusb's error codes become the link's status and the user's reason.
#pragma once

#include <libusb.h>

#include <string>

#include "device_backend.h"

namespace kelm::usb {

// A libusb_error returned by a call (submit, open, ...).
LinkStatus status_from_error(int error);
// The final status of an asynchronous transfer.
LinkStatus status_from_transfer(libusb_transfer_status status);
// Why an open or claim failed, worded so the user knows what to do.
std::string open_failure_reason(int error);

}  // namespace kelm::usb
