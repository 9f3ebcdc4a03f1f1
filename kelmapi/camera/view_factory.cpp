#include "camera_view.h"

namespace kelm {

// No view window exists in this build yet: KelmStartView reports that the view object cannot be
// created (7), and every view export keeps answering 7.
std::unique_ptr<CameraView> create_view(Camera&, UsbTransport*) { return nullptr; }

}  // namespace kelm
