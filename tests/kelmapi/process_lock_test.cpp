// A camera held by one process cannot be taken by another until the holder exits or dies.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "kelmapi.h"
#include "sim_cam.h"

extern char** environ;

namespace {

// kelm_hold_camera with pipes on its stdin and stdout.
class Holder {
 public:
  Holder() {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(KELM_HOLD_CAMERA), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, KELM_HOLD_CAMERA, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = ::fdopen(out[0], "r");
  }
  ~Holder() {
    release();
    if (stdout_) std::fclose(stdout_);
  }
  // "<status> <index>" once the holder has tried to open a camera.
  std::string report() {
    char line[64] = {};
    return std::fgets(line, sizeof line, stdout_) ? std::string(line) : std::string("(no report)");
  }
  // Lets the holder release its camera and exit; returns its exit status.
  int release() {
    if (stdin_ >= 0) ::close(stdin_), stdin_ = -1;
    return reap();
  }
  void kill_now() {
    ::kill(pid_, SIGKILL);
    reap();
  }

 private:
  int reap() {
    if (pid_ <= 0) return status_;
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  int status_ = -1;
  std::FILE* stdout_ = nullptr;
};

KelmStatus try_open(KelmHandle* h) {
  static std::uint8_t raw[64 * 64];
  CapInfo info{raw, 64, 64, 0, 0, 50, {44, 44, 44}, 0};
  int32_t index = -1;
  return KelmInitialize("Pelmar", &index, &info, h);
}

// The simulator notices a closed connection a moment after the holder is gone: retry for a while.
KelmStatus open_once_freed(KelmHandle* h) {
  KelmStatus s = try_open(h);
  for (int i = 0; i < 100 && s == KELM_ERR_NO_DEVICE; ++i) {
    ::usleep(50 * 1000);
    s = try_open(h);
  }
  return s;
}

TEST(ProcessLock, HeldCameraIsFreedWhenTheHolderExitsOrIsKilled) {
  kelm::test::SimCam sim;
  sim.export_device_dir();
  KelmHandle h = nullptr;
  {
    Holder holder;
    ASSERT_EQ(holder.report(), "0 0\n");
    EXPECT_EQ(try_open(&h), KELM_ERR_NO_DEVICE);
    EXPECT_EQ(holder.release(), 0);
  }
  EXPECT_EQ(open_once_freed(&h), KELM_OK);
  ASSERT_EQ(KelmUninitialize(&h), KELM_OK);

  Holder killed;
  ASSERT_EQ(killed.report(), "0 0\n");
  EXPECT_EQ(try_open(&h), KELM_ERR_NO_DEVICE);
  killed.kill_now();
  EXPECT_EQ(open_once_freed(&h), KELM_OK);
  KelmUninitialize(&h);
}

}  // namespace
