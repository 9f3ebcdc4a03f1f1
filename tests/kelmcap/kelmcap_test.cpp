// kelmcap as a user runs it: against the real simulator, checking its output, files and exit
// status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Merges stderr into the captured output. The status stays -1 if popen fails or the child did not
// exit normally, for example when a signal killed it.
Result shell(const std::string& cmd) {
  Result r;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  const int w = ::pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

// Prefixes the arguments with the path in the KELMCAP macro and runs the result through the shell,
// so the arguments are subject to shell quoting.
Result kelmcap(const std::string& args) { return shell(std::string(KELMCAP) + " " + args); }

// Frames a player finds in the file.
int played_frames(const fs::path& avi) {
  // -count_frames makes ffprobe decode the stream and report the frames it actually read, not the
  // count in the header. The result is -1 when ffprobe fails.
  Result r = shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                   "stream=nb_read_frames -of csv=p=0 '" + avi.string() + "'");
  return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

std::string head(const fs::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), std::streamsize(n));
  // Shrinks to what was read. A missing or shorter file gives a shorter string, possibly empty.
  bytes.resize(std::size_t(in.gcount()));
  return bytes;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Kelmcap : public ::testing::Test {
 protected:
  Kelmcap() : sim_({"--cameras", "2", "--bandwidth", "unlimited"}) { sim_.export_device_dir(); }
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string in_dir(const std::string& name) const { return (dir_ / name).string(); }
  kelm::test::SimCam sim_;
  // Named after the process id so that concurrent runs of the test binary do not share a
  // directory. TearDown removes it after each test.
  fs::path dir_ = fs::temp_directory_path() / ("kelmcap-" + std::to_string(::getpid()));
};

TEST_F(Kelmcap, ListsEveryFreeCamera) {
  Result r = kelmcap("list");
  EXPECT_EQ(r.status, 0);
  // Tab-separated index and serial for each of the simulator's two cameras, one per line.
  EXPECT_EQ(r.out, "0\tKELMSIM-0\n1\tKELMSIM-1\n");
}

TEST_F(Kelmcap, TakesNumberedStillsInEachFormat) {
  Result r = kelmcap("still -n 2 --resolution 640x480 -o " + in_dir("a-%02d.bmp"));
  ASSERT_EQ(r.status, 0) << r.out;
  // 921654 = 54 header bytes + 640 x 480 x 3, a 24-bit BMP. The rows are 1920 bytes, already a
  // multiple of 4, so there is no padding.
  EXPECT_EQ(fs::file_size(dir_ / "a-01.bmp"), 921654u);
  EXPECT_EQ(fs::file_size(dir_ / "a-02.bmp"), 921654u);
  r = kelmcap("still --format raw --resolution 640x480 --camera 1 -o " + in_dir("raw.bmp"));
  ASSERT_EQ(r.status, 0) << r.out;
  // The raw format is 8-bit: 54 header bytes + a 256-entry, 4-byte palette (1024) = 1078, plus one
  // byte per pixel.
  EXPECT_EQ(fs::file_size(dir_ / "raw.bmp"), 1078u + 640 * 480);
  r = kelmcap("still --format jpeg --quality 50 -q -o " + in_dir("j.jpg"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "") << "quiet";
  EXPECT_GT(fs::file_size(dir_ / "j.jpg"), 1000u);
}

TEST_F(Kelmcap, StillsKeepEarlierPicturesAndTakeTheFormatFromTheName) {
  // Numbering continues after the highest number in use, also past a gap.
  std::ofstream(dir_ / "s-03.bmp") << "earlier";
  Result r = kelmcap("still -n 2 --resolution 64x48 -o " + in_dir("s-%02d.bmp"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(head(dir_ / "s-03.bmp", 16), "earlier");
  // s-03 was the highest number in use, so the two new pictures become s-04 and s-05, and s-01 is
  // never written.
  EXPECT_TRUE(fs::exists(dir_ / "s-04.bmp") && fs::exists(dir_ / "s-05.bmp")) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "s-01.bmp"));
  r = kelmcap("still -n 2 --resolution 64x48 -o " + in_dir("plain.bmp"));
  ASSERT_EQ(r.status, 0) << r.out;
  r = kelmcap("still -n 1 --resolution 64x48 -o " + in_dir("plain-%04d.bmp"));
  ASSERT_EQ(r.status, 0) << r.out;
  // The test requires the -n 2 run on plain.bmp to leave files that the plain-%04d pattern counts
  // as 1 and 2, so the next picture is numbered 3.
  EXPECT_TRUE(fs::exists(dir_ / "plain-0003.bmp")) << r.out;

  // A single name that exists is refused, and replaced only when asked.
  std::ofstream(dir_ / "one.jpg") << "earlier";
  r = kelmcap("still --resolution 64x48 -o " + in_dir("one.jpg"));
  // Exit status 2, the status this file expects for refused command lines, and the earlier file
  // stays as it was.
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(contains(r.out, "exists")) << r.out;
  EXPECT_EQ(head(dir_ / "one.jpg", 16), "earlier");
  r = kelmcap("still --overwrite --resolution 64x48 -o " + in_dir("one.jpg"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(head(dir_ / "one.jpg", 3), "\xFF\xD8\xFF") << "JPEG from the .jpg name";

  struct Case { std::string name, format_option, magic; };
  // The extension is matched without regard to case (.JPEG). The raw format still writes a BMP. A
  // name without an extension gets BMP unless --format says otherwise.
  const Case written[] = {{"p.JPEG", "", "\xFF\xD8\xFF"}, {"p.bmp", "", "BM"}, {"raw.bmp", "raw", "BM"},
                          {"noext", "jpeg", "\xFF\xD8\xFF"}, {"noext2", "", "BM"}};
  for (const Case& c : written) {
    r = kelmcap("still --resolution 64x48 -o " + in_dir(c.name) +
                (c.format_option.empty() ? "" : " --format " + c.format_option));
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.out;
    EXPECT_EQ(head(dir_ / c.name, c.magic.size()), c.magic) << c.name;
  }
  // A format that contradicts the extension, or an unknown extension, is refused before any file
  // is created.
  const Case refused[] = {{"m.jpg", "bmp", "does not match"}, {"m.bmp", "jpeg", "does not match"},
                          {"m.png", "", ".png"}, {"m.jpeg", "raw", "does not match"}};
  for (const Case& c : refused) {
    r = kelmcap("still -o " + in_dir(c.name) + (c.format_option.empty() ? "" : " --format " + c.format_option));
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.out;
    EXPECT_TRUE(contains(r.out, c.magic)) << c.name << ": " << r.out;
    EXPECT_FALSE(fs::exists(dir_ / c.name));
  }
}

TEST_F(Kelmcap, ReportsEachKindOfFailureWithItsExitStatus) {
  struct Case { std::string args; int status; std::string says; };
  // Exit statuses in this table: 2 for a bad command line, 1 for a failure while running, 3 when
  // the named camera cannot be used.
  const Case cases[] = {
      {"", 2, "no command"},
      {"bogus", 2, "unknown command"},
      {"--bogus list", 2, "unknown option --bogus"},
      {"still --gain 1,2", 2, "--gain takes 3 numbers"},
      {"still --gain 1,2,0x3", 2, "--gain must be a whole number in 0..255, not '0x3'"},
      {"still --quality 10x", 2, "--quality must be a whole number in 1..100, not '10x'"},
      {"still --quality 101", 2, "--quality must be in 1..100, not 101"},
      {"still --resolution 0x0", 2, "must be in 2..2048, not 0"},
      {"still --resolution 5", 2, "0..4"},
      {"still --offset 1300,0", 2, "off the 2048x1536 sensor: at this resolution X may be 0..1248"},
      {"still --resolution 2048x1536 --offset 0,1", 2, "Y 0..0"},
      {"record --seconds -3 -o x.avi", 2, "--seconds must be"},
      {"still --gamma 1e3", 2, "--gamma must be a number above 0 and at most 10"},
      {"still --format tiff", 2, "--format must be bmp, jpeg or raw"},
      {"still -n", 2, "-n needs a value"},
      {"still --camera 010", 3, "camera 10 "},  // decimal: 010 is ten, not eight
      {"still -o " + in_dir("missing/x.bmp"), 1, "missing does not exist"},
      {"record --frames 2 -o " + in_dir("missing/x.avi"), 1, "missing does not exist"},
      {"reg 300", 2, "the register must be in 0..255, not 300"},
      {"reg 0x10", 2, "usage"},
      {"focus-move 0", 2, "must not be 0"},
      {"focus-move -10 forward", 2, "already moves backward"},
      {"led 11", 2, "0..10"},
      {"awb --bw", 2, "white balance needs a colour picture"},
      {"awb --raw-display", 2, "white balance needs a colour picture"},
      {"ae --target 10", 1, "target 10 missed"},  // the scene stays brighter at the lowest exposure
      {"record -o x.avi", 2, "either --seconds S or --frames N"},
  };
  for (const Case& c : cases) {
    Result r = kelmcap(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
    EXPECT_TRUE(contains(r.out, c.says)) << c.args << ": " << r.out;
  }
}

TEST_F(Kelmcap, TakesNegativeNumbersWhereTheyMeanSomething) {
  // 30 steps forward, then 10 backward. The simulator state then shows focus 20.
  ASSERT_EQ(kelmcap("focus-move 30").status, 0);
  Result r = kelmcap("focus-move -10");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "focus moved 10 steps backward\n");
  EXPECT_TRUE(contains(sim_.control("state 0"), "focus=20 ")) << sim_.control("state 0");
  // -10 and -255 are accepted as colour offsets, and 010 is read as decimal ten.
  r = kelmcap("show --colour-offset -10,0,-255 --exposure 010");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "exposure 10, ")) << r.out;
  EXPECT_TRUE(contains(r.out, "colour offsets -10,0,-255")) << r.out;
}

TEST_F(Kelmcap, RecordsExactlyTheFramesAskedFor) {
  for (int n : {1, 2, 37}) {
    const fs::path avi = dir_ / ("n" + std::to_string(n) + ".avi");
    Result r = kelmcap("record --resolution 320x240 --frames " + std::to_string(n) + " -o " + avi.string());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(played_frames(avi), n) << r.out;
    // With exactly one frame the summary uses the singular "frame".
    EXPECT_TRUE(contains(r.out, ": " + std::to_string(n) + (n == 1 ? " frame in" : " frames in"))) << r.out;
  }
  // An existing recording is not replaced unless asked.
  Result r = kelmcap("record --frames 3 -o " + in_dir("n1.avi"));
  EXPECT_EQ(r.status, 2) << r.out;
  // The refused run left the one-frame recording intact.
  EXPECT_EQ(played_frames(dir_ / "n1.avi"), 1);
  r = kelmcap("record --overwrite --resolution 320x240 --frames 3 -o " + in_dir("n1.avi"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(played_frames(dir_ / "n1.avi"), 3);
}

TEST_F(Kelmcap, CtrlCEndsAStillSeriesWithItsCount) {
  // Job control gives the background job the default SIGINT action, as at a terminal.
  const std::string cmd = "set -m; " + std::string(KELMCAP) + " still -n 100000 --resolution 64x48 -o " +
                          in_dir("c-%06d.bmp") + " >/dev/null 2>" + in_dir("err") + " & p=$!; " +
                          "for i in $(seq 300); do [ -e " + in_dir("c-000002.bmp") +
                          " ] && break; sleep 0.1; done; kill -INT $p; wait $p";
  Result r = shell("bash -c '" + cmd + "'");
  // 130 = 128 + 2, SIGINT's number, the status a shell reports for an interrupt.
  EXPECT_EQ(r.status, 130) << r.out;
  std::ifstream err(dir_ / "err");
  const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  int taken = -1;
  ASSERT_EQ(std::sscanf(said.c_str(), "kelmcap: interrupted by Ctrl-C after %d of 100000 pictures", &taken), 1)
      << said;
  int files = 0;
  // Counts only .bmp files, which leaves out the err file. The count must equal the reported
  // number, with no extra file for a picture that was cut short.
  for (const auto& e : fs::directory_iterator(dir_)) files += e.path().extension() == ".bmp";
  EXPECT_EQ(files, taken);
  EXPECT_GE(taken, 2);
}

TEST_F(Kelmcap, DemoLeavesAStillAJpegAndAClip) {
  Result r = kelmcap("demo -o " + dir_.string());
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* f : {"still.bmp", "still.jpg", "clip.avi"})
    EXPECT_TRUE(fs::exists(dir_ / f)) << f << "\n" << r.out;
  EXPECT_TRUE(contains(r.out, "clip.avi: ")) << r.out;
}

TEST(KelmcapWithoutCamera, SaysSoAndExitsWithThree) {
  const fs::path empty = fs::temp_directory_path() / ("kelmcap-none-" + std::to_string(::getpid()));
  // The environment is inherited by the child popen starts. An empty device directory and an empty
  // KELM_USB_IDS leave kelmcap no camera to find.
  fs::create_directories(empty);
  ::setenv("KELM_DEVICE_DIR", empty.c_str(), 1);
  ::setenv("KELM_USB_IDS", "", 1);
  Result r = kelmcap("list");
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(contains(r.out, "no free camera")) << r.out;
  fs::remove_all(empty);
}

}  // namespace
