// A recording past 1 GiB continues in OpenDML RIFFs with their index chunks, and ffprobe reads
// every frame back. Full-sensor frames on tmpfs keep this to a second or two.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

#include "avi_file_reader.h"
#include "avi_recorder.h"
#include "avi_test_support.h"

namespace kelm {
namespace {

TEST(AviOpenDml, FilePastOneGibibyteKeepsEveryFrame) {
  constexpr int kW = 2048, kH = 1536;
  constexpr std::size_t kFrameBytes = std::size_t{kW} * kH * 3;
  constexpr int kFrames = (1u << 30) / kFrameBytes + 6;  // ~1.07 GiB
  struct statvfs fs {};
  if (statvfs("/dev/shm", &fs) != 0 ||
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < 2ULL * kFrames * kFrameBytes)
    GTEST_SKIP() << "needs about 2.2 GB free on /dev/shm";

  test::ScratchDir dir("/dev/shm");
  const auto file = dir.file("long.avi");
  AviRecorder recorder;
  ASSERT_EQ(recorder.start(file, kW, kH, 24), AviResult::Ok);
  test::TestPicture pic(kW, kH, 24);
  pic.paint(7);
  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(recorder.append(pic.picture())) << i;
  ASSERT_EQ(recorder.stop(), AviResult::Ok);

  const auto size = std::filesystem::file_size(file);
  EXPECT_GT(size, 1ULL << 30);
  EXPECT_EQ(recorder.bytes_written(), size);
  const auto forms = test::riff_forms(file);
  ASSERT_GE(forms.size(), 2u);
  EXPECT_EQ(forms[0], "AVI ");
  EXPECT_TRUE(std::all_of(forms.begin() + 1, forms.end(), [](const std::string& f) { return f == "AVIX"; }));
  EXPECT_TRUE(test::head_contains(file, "indx", 64 * 1024)) << "super index in the header";
  EXPECT_EQ(test::ffprobe_packet_count(file), kFrames);
}

}  // namespace
}  // namespace kelm
