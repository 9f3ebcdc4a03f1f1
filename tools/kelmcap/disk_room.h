// How many more bytes a file may grow by: the free space of its file system (as an unprivileged
// user sees it) and the process's file-size limit, whichever is smaller.
#pragma once

#include <cstdint>
#include <string>

namespace kelmcap {

// Any thread. UINT64_MAX when neither can be read.
std::uint64_t room_to_grow(const std::string& path);

}  // namespace kelmcap
