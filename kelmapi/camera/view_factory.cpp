/*
 * Makes the camera's view window; a failed allocation yields null rather than throwing.
 */
#include <new>

#include "camera_view.h"
#include "view_window.h"

namespace kelm {

std::unique_ptr<CameraView> create_view(Camera& camera, DeviceSession* link) {
  return std::unique_ptr<CameraView>(new (std::nothrow) ViewWindow(camera, link));
}

}  // namespace kelm
