// What start and stop report when the file, the format or the state is wrong, and what a disk
// that refuses the frames does to a recording.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "avi_file_reader.h"
#include "avi_recorder.h"
#include "avi_test_support.h"

namespace kelm {
namespace {

using test::ScratchDir;

TEST(AviRecorderStart, RefusesWhatCannotBeRecorded) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::string path;
    int width, height, bits;
    AviResult status;
  };
  const Case cases[] = {
      {"empty name", "", 64, 48, 24, AviResult::FileError},
      {"missing folder", (dir.path() / "missing" / "a.avi").string(), 64, 48, 24,
       AviResult::FileError},
      {"a folder, not a file", dir.path().string(), 64, 48, 24, AviResult::FileError},
      {"16 bits", dir.file("b.avi").string(), 64, 48, 16, AviResult::FormatError},
      {"no width", dir.file("c.avi").string(), 0, 48, 24, AviResult::FormatError},
      {"negative height", dir.file("d.avi").string(), 64, -48, 8, AviResult::FormatError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AviRecorder recorder;
    EXPECT_EQ(recorder.start(c.path, c.width, c.height, c.bits), c.status);
    EXPECT_FALSE(recorder.recording());
    test::TestPicture pic(64, 48, 24);
    EXPECT_FALSE(recorder.append(pic.picture()));
    EXPECT_EQ(recorder.stop(), AviResult::Ok);
  }
}

// Memory for the recording's queue that cannot be had is a stream that could not be created (23,
// a code KelmCaptureToAvi may return), and the file made for it is taken away again.
TEST(AviRecorderStart, NoMemoryForTheQueueIsAStreamErrorAndLeavesNoFile) {
  ScratchDir dir;
  AviRecorder::Options options;
  options.queue_frames = std::size_t(1) << 60;  // no allocator can give this many slots
  AviRecorder recorder(options);
  EXPECT_EQ(recorder.start(dir.file("big.avi"), 64, 48, 24), AviResult::StreamError);
  EXPECT_FALSE(recorder.recording());
  EXPECT_FALSE(std::filesystem::exists(dir.file("big.avi")));
  EXPECT_EQ(recorder.stop(), AviResult::Ok);
}

TEST(AviRecorderStart, SecondStartKeepsTheFirstFile) {
  ScratchDir dir;
  AviRecorder recorder;
  ASSERT_EQ(recorder.start(dir.file("first.avi"), 64, 48, 24), AviResult::Ok);
  test::TestPicture pic(64, 48, 24);
  pic.paint(0);
  ASSERT_TRUE(recorder.append(pic.picture()));
  EXPECT_EQ(recorder.start(dir.file("second.avi"), 32, 32, 8), AviResult::Ok);
  EXPECT_TRUE(recorder.recording());
  EXPECT_EQ(recorder.start("", 64, 48, 24), AviResult::FileError) << "an empty name is refused first";
  EXPECT_TRUE(recorder.recording());
  pic.paint(1);
  EXPECT_TRUE(recorder.append(pic.picture())) << "the first format still applies";
  EXPECT_EQ(recorder.frames_appended(), 2u) << "counters are the first recording's";
  EXPECT_EQ(recorder.stop(), AviResult::Ok);
  EXPECT_FALSE(std::filesystem::exists(dir.file("second.avi")));
  EXPECT_EQ(test::read_stream_facts(dir.file("first.avi")).packets, 2);
}

TEST(AviRecorderStop, WhenIdleReportsSuccess) {
  AviRecorder never_started;
  EXPECT_EQ(never_started.stop(), AviResult::Ok);
  ScratchDir dir;
  AviRecorder recorder;
  ASSERT_EQ(recorder.start(dir.file("a.avi"), 64, 48, 24), AviResult::Ok);
  EXPECT_EQ(recorder.stop(), AviResult::Ok);
  EXPECT_EQ(recorder.stop(), AviResult::Ok);
  EXPECT_EQ(test::read_stream_facts(dir.file("a.avi")).streams, 1) << "an empty recording is a valid file";
}

TEST(AviRecorderStop, DestructorClosesARunningRecording) {
  ScratchDir dir;
  {
    AviRecorder recorder;
    ASSERT_EQ(recorder.start(dir.file("a.avi"), 64, 48, 24), AviResult::Ok);
    test::TestPicture pic(64, 48, 24);
    for (std::uint32_t i = 0; i < 5; ++i) {
      pic.paint(i);
      ASSERT_TRUE(recorder.append(pic.picture()));
    }
  }
  EXPECT_EQ(test::ffprobe_packet_count(dir.file("a.avi")), 5);
}

// A file size limit plays a full disk: the header and the first frames fit, then write() fails.
// The recording must end and say so, not carry on as if the frames were kept.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
  bool ok_ = false;
};

TEST(AviRecorderWriteError, EndsTheRecordingAndStopReportsIt) {
  ScratchDir dir;
  FileSizeLimit limit(64 * 1024);
  ASSERT_TRUE(limit.ok());
  AviRecorder recorder;
  ASSERT_EQ(recorder.start(dir.file("full.avi"), 64, 48, 24), AviResult::Ok);
  test::TestPicture pic(64, 48, 24);  // 9,216 bytes a frame: a handful fit
  bool refused = false;
  std::uint32_t appended = 0;
  // The writer fails on its own thread; from then on the recording refuses pictures.
  for (std::uint32_t i = 0; i < 100'000 && !refused; ++i) {
    pic.paint(i);
    refused = !recorder.append(pic.picture());
    if (!refused) ++appended;
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(recorder.recording());
  EXPECT_GT(recorder.frames_written(), 0u);
  EXPECT_LT(recorder.frames_written(), appended);
  EXPECT_EQ(recorder.stop(), AviResult::FileError);
  EXPECT_EQ(recorder.stop(), AviResult::Ok) << "reported once";
}

}  // namespace
}  // namespace kelm
