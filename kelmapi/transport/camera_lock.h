// Marks one camera as taken by this camera object, across processes: an flock'ed file named
// after the camera's stable identity. The kernel drops the lock when the process dies, so a
// crashed owner never leaves a camera blocked.
#pragma once

#include <memory>
#include <string>

#include "unique_fd.h"

namespace kelm {

class CameraLock {
 public:
  // Null when another camera object (in this or another process) holds the camera, or when the
  // lock file cannot be made; *why says which.
  static std::unique_ptr<CameraLock> try_acquire(const std::string& identity, std::string* why);

  ~CameraLock();
  CameraLock(const CameraLock&) = delete;
  CameraLock& operator=(const CameraLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  CameraLock(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::string path_;
};

// $KELM_LOCK_DIR, else $XDG_RUNTIME_DIR/kelm-locks, else /tmp/kelm-locks-<uid>.
std::string camera_lock_dir();
// A file name that stands for one identity and only for it.
std::string camera_lock_file_name(const std::string& identity);

}  // namespace kelm
