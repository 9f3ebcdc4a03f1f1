// Listening Unix stream sockets for the camera and control endpoints.
#pragma once

#include <string>

#include "unique_fd.h"

namespace kelm::sim {

// Binds and listens at `path` (non-blocking, close-on-exec). A socket file left by a dead server
// is replaced; one that still answers is not touched. Throws std::runtime_error with the cause.
UniqueFd listen_unix(const std::string& path);

}  // namespace kelm::sim
