// Which settings a live frame was fetched with. The transfer of the next frame overlaps the
// processing of this one, so a closed loop (exposure, white balance, focus search) that has just
// changed the request or moved the motor must skip frames stamped before its change.
#pragma once

#include <cstdint>

namespace kelm {

struct FrameStamp {
  std::uint64_t request_generation = 0;  // bumped by every request hand-over to the view
  std::uint64_t device_generation = 0;   // bumped after each focus or light command was sent
};

}  // namespace kelm
