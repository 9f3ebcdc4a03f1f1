// Reads a finished AVI file back and counts the frames a player will show: what kelmcap reports
// is what the file holds, also when a recording ended early.
#pragma once

#include <cstddef>
#include <string>

namespace kelmcap {

// Frames of exactly frame_bytes in the file's video stream (a cut-off last frame does not count).
// Uses the file's index when it has one, else reads the frames in order. -1 with *error set when
// the file cannot be read as AVI.
long long count_avi_frames(const std::string& path, std::size_t frame_bytes, std::string* error);

}  // namespace kelmcap
