#include "camera_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "unique_fd.h"

namespace kelm {

namespace {

// Well below NAME_MAX (255), leaving room for the hash suffix.
constexpr std::size_t kMaxReadableName = 180;

bool make_private_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  auto slash = dir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  return make_private_dir(dir.substr(0, slash)) && (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST);
}

}  // namespace

std::string camera_lock_dir() {
  if (const char* d = std::getenv("KELM_LOCK_DIR"); d && *d) return d;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/kelm-locks";
  return "/tmp/kelm-locks-" + std::to_string(::getuid());
}

std::string camera_lock_file_name(const std::string& identity) {
  // Letters, digits, '-', '.' and '_' stay; every other byte becomes %XX, so two identities never
  // share a name. Long identities keep a readable head and get a hash of the whole.
  std::string name;
  for (unsigned char c : identity) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      name += static_cast<char>(c);
    } else {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      name += esc;
    }
  }
  if (name.size() > kMaxReadableName) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016zx", std::hash<std::string>{}(identity));
    name = name.substr(0, kMaxReadableName) + hash;
  }
  return name + ".lock";
}

std::unique_ptr<CameraLock> CameraLock::try_acquire(const std::string& identity, std::string* why) {
  const std::string dir = camera_lock_dir();
  if (!make_private_dir(dir)) {
    if (why) *why = "cannot create lock directory " + dir + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string path = dir + "/" + camera_lock_file_name(identity);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) {
    if (why) *why = "cannot open lock file " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Each open() is its own open file description, so this also refuses a second camera object in
  // this same process.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (why) *why = errno == EWOULDBLOCK ? "held by another camera object" : std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<CameraLock>(new CameraLock(std::move(fd), std::move(path)));
}

// The file stays when the lock is dropped: unlinking it would race with another process that has
// it open and is about to lock it, leaving two owners of one camera.
CameraLock::~CameraLock() = default;

}  // namespace kelm
