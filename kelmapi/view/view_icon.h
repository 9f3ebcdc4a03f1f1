// The library's own icon for its view windows (32 x 32 and 16 x 16), drawn once per call.
#pragma once

#include <QIcon>

namespace kelm {

// GUI thread only.
QIcon view_icon();

}  // namespace kelm
