// kelmcap as a user runs it: against the real simulator, checking its output, files and exit
// status.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sim_cam.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;  // stdout and stderr
};

Result kelmcap(const std::string& args) {
  const std::string cmd = std::string(KELMCAP) + " " + args + " 2>&1";
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  const int w = ::pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

class Kelmcap : public ::testing::Test {
 protected:
  Kelmcap() : sim_({"--cameras", "2", "--bandwidth", "unlimited"}) { sim_.export_device_dir(); }
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  kelm::test::SimCam sim_;
  fs::path dir_ = fs::temp_directory_path() / ("kelmcap-" + std::to_string(::getpid()));
};

TEST_F(Kelmcap, ListsEveryFreeCamera) {
  Result r = kelmcap("list");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\tKELMSIM-0\n1\tKELMSIM-1\n");
}

TEST_F(Kelmcap, TakesNumberedStillsInEachFormat) {
  Result r = kelmcap("still -n 2 --resolution 640x480 -o " + (dir_ / "a-%02d.bmp").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fs::file_size(dir_ / "a-01.bmp"), 921654u);
  EXPECT_EQ(fs::file_size(dir_ / "a-02.bmp"), 921654u);
  r = kelmcap("still --format raw --resolution 640x480 --camera 1 -o " + (dir_ / "raw.bmp").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fs::file_size(dir_ / "raw.bmp"), 1078u + 640 * 480);
  r = kelmcap("still --format jpeg --quality 50 -q -o " + (dir_ / "j.jpg").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "") << "quiet";
  EXPECT_GT(fs::file_size(dir_ / "j.jpg"), 1000u);
}

TEST_F(Kelmcap, ReportsEachKindOfFailureWithItsExitStatus) {
  struct Case { std::string args; int status; std::string says; };
  const Case cases[] = {
      {"", 2, "no command"},
      {"bogus", 2, "unknown command"},
      {"still --gain 1,2", 2, "bad value for --gain"},
      {"still --format tiff", 2, "--format"},
      {"still --camera 7", 3, "camera 7"},
      {"still -o " + (dir_ / "missing" / "x.bmp").string(), 1, "could not be opened, created"},
      {"reg 300", 2, "usage"},
  };
  for (const Case& c : cases) {
    Result r = kelmcap(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
  }
}

TEST_F(Kelmcap, DemoLeavesAStillAJpegAndAClip) {
  Result r = kelmcap("demo -o " + dir_.string());
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* f : {"still.bmp", "still.jpg", "clip.avi"})
    EXPECT_TRUE(fs::exists(dir_ / f)) << f << "\n" << r.out;
  EXPECT_NE(r.out.find("clip.avi: "), std::string::npos) << r.out;
}

TEST(KelmcapWithoutCamera, SaysSoAndExitsWithThree) {
  const fs::path empty = fs::temp_directory_path() / ("kelmcap-none-" + std::to_string(::getpid()));
  fs::create_directories(empty);
  ::setenv("KELM_DEVICE_DIR", empty.c_str(), 1);
  ::setenv("KELM_USB_IDS", "", 1);
  Result r = kelmcap("list");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("no free camera"), std::string::npos) << r.out;
  fs::remove_all(empty);
}

}  // namespace
