// The C99 client program (which declares its callback as FrameCallback, the described name)
// runs to success against the simulated camera.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "sim_cam.h"

extern char** environ;

TEST(CClient, ReadsRawFramesAtAllFiveResolutionsAndWatchesAViewThroughAFrameCallback) {
  kelm::test::SimCam sim({"--bandwidth", "unlimited"});
  sim.export_device_dir();
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(KELM_C_CLIENT), nullptr};
  ASSERT_EQ(posix_spawn(&pid, KELM_C_CLIENT, nullptr, nullptr, argv, environ), 0);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
