/*
 * Maps each LinkStatus value to a short readable phrase for messages; any value outside the listed
 * cases yields "?".
 */
#include "device_backend.h"

namespace kelm {

const char* link_status_name(LinkStatus s) {
  switch (s) {
    case LinkStatus::Ok: return "ok";
    case LinkStatus::Timeout: return "timed out";
    case LinkStatus::Overflow: return "more data than the buffer holds";
    case LinkStatus::Cancelled: return "cancelled";
    case LinkStatus::Gone: return "device gone";
    case LinkStatus::Failed: return "failed";
  }
  return "?";
}

}  // namespace kelm
