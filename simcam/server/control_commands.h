// The run-time control language: one text line in, one answer out.
//   card I | unplug I | replug I | fault I KIND N | state I | record I on|off | recorded I
// Answers are "ok", a description, or "error: <why>".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "camera_server.h"

namespace kelm::sim {

std::string execute_control(const std::string& line,
                            const std::vector<std::unique_ptr<CameraServer>>& cameras);

}  // namespace kelm::sim
