#include "camera_view.h"

#include <new>

#if KELM_HAVE_VIEW
#include "view_window.h"
#endif

namespace kelm {

#if KELM_HAVE_VIEW
std::unique_ptr<CameraView> create_view(Camera& camera, UsbTransport* link) {
  return std::unique_ptr<CameraView>(new (std::nothrow) ViewWindow(camera, link));
}
#else
// Built without the view: KelmStartView reports that the view object cannot be created (7).
std::unique_ptr<CameraView> create_view(Camera&, UsbTransport*) { return nullptr; }
#endif

}  // namespace kelm
