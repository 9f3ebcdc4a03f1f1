// The frame rate in a finished AVI file's header. libavformat writes the rate once, with the
// header, before the first frame; a recording learns its real rate only at its end, so the few
// header fields that carry it are rewritten in place.
#pragma once

namespace kelm {

// Sets rate / scale frames per second in the main header (microseconds per frame), in the video
// stream's header (scale and rate) and in its video properties (refresh rate) of the AVI file
// open read-write on fd. False when the file does not have the expected header layout or cannot
// be written; the file is then unchanged or only partly updated.
bool rewrite_avi_frame_rate(int fd, int rate, int scale);

}  // namespace kelm
