// One AVI recording of the live view, watched to its end: the duration or frame count asked for,
// Ctrl-C or SIGTERM, a lost camera, a full disk or a failed write. Whatever ends it, the file is
// closed whole and the frames it holds are counted from the file itself.
#pragma once

#include <string>

namespace kelmcap {

class Session;

struct RecordRequest {
  std::string path;
  double seconds = 0;  // one of the two
  int frames = 0;
  bool quiet = false;
};

// Caller's thread, on a session whose view runs. Prints the result (and on a tty a progress
// line); returns the exit status: 0 done, 1 the disk or the file failed, 3 the camera was lost,
// 130/143 interrupted.
int record_clip(Session& session, const RecordRequest& request);

}  // namespace kelmcap
