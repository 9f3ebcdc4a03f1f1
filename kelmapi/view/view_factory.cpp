/*
 * Creates each view as a ViewWindow; when memory runs out it returns null instead of throwing.
 */
#include <new>

#include "camera_view.h"
#include "view_window.h"

namespace kelm {

std::unique_ptr<CameraView> create_view(const ViewStart& start, DeviceSession* link) {
  return std::unique_ptr<CameraView>(new (std::nothrow) ViewWindow(start, link));
}

}  // namespace kelm
