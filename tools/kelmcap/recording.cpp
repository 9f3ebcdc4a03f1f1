#include "recording.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "avi_frames.h"
#include "commands.h"
#include "disk_room.h"
#include "interrupt.h"
#include "session.h"
#include "status_text.h"

namespace kelmcap {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class End { kDone, kInterrupted, kCameraLost, kDiskFull, kWriteFailed };

// Frames the library may still hold for the disk when the file is ended from the callback (its
// queue and the frame being written), kept free with room for the closing indexes.
constexpr std::uint64_t kReserveFrames = 8;
constexpr std::uint64_t kReserveExtra = 1 << 20;
constexpr std::uint64_t kIndexBytesPerFrame = 32;  // idx1 and the OpenDML index, 16 bytes each
// How often the caller's thread looks at the recording.
constexpr milliseconds kWatchStep{50};
// No picture for this long (and ten frame intervals) means the camera is gone.
constexpr double kLostAfter = 3.0;
constexpr double kFirstPictureWithin = 10.0;
// The recorder never drops a frame while it records (it waits for its queue instead), so pictures
// that keep coming while the file does not grow mean it took no more of them.
constexpr int kFramesWithoutGrowth = 12;
constexpr double kSecondsWithoutGrowth = 1.0;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Runs on the capture thread: counts the pictures the file takes and ends the file itself, right
// after the last frame asked for or when the disk is about to run out of room for closing it.
class RecordingListener final : public FrameListener {
 public:
  RecordingListener(KelmHandle h, std::string path, int frames_wanted, std::uint64_t frame_bytes)
      : handle_(h), path_(std::move(path)), frames_wanted_(frames_wanted), frame_bytes_(frame_bytes) {}

  std::uint64_t reserve_bytes(int frames) const {
    return kReserveFrames * frame_bytes_ + kIndexBytesPerFrame * std::uint64_t(frames) + kReserveExtra;
  }

  void on_picture(const std::uint8_t*) override {
    if (ended_.load(std::memory_order_acquire)) return;
    const int n = frames_.fetch_add(1, std::memory_order_relaxed) + 1;
    last_picture_ns_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    if (frames_wanted_ > 0 && n >= frames_wanted_) {
      end_here(End::kDone);
      return;
    }
    const std::uint64_t room = room_to_grow(path_);
    if (room < reserve_bytes(n)) {
      room_left_.store(room, std::memory_order_relaxed);
      end_here(End::kDiskFull);
    }
  }

  int frames() const { return frames_.load(std::memory_order_relaxed); }
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  End end() const { return end_; }                  // once ended()
  int stop_status() const { return stop_status_; }  // once ended()
  std::uint64_t room_left() const { return room_left_.load(std::memory_order_relaxed); }
  // Time of the last picture; nullopt before the first.
  std::optional<Clock::time_point> last_picture() const {
    const auto ns = last_picture_ns_.load(std::memory_order_relaxed);
    if (ns == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(ns));
  }

 private:
  void end_here(End why) {
    // The recorder's stop takes no view lock, so the capture thread may close the file itself:
    // the next picture then finds the recording ended and is not appended.
    stop_status_ = KelmCaptureToAvi(handle_, 0, path_.c_str());
    end_ = why;
    ended_.store(true, std::memory_order_release);
  }

  const KelmHandle handle_;
  const std::string path_;
  const int frames_wanted_;
  const std::uint64_t frame_bytes_;
  std::atomic<int> frames_{0};
  std::atomic<Clock::rep> last_picture_ns_{0};
  std::atomic<std::uint64_t> room_left_{0};
  std::atomic<bool> ended_{false};
  End end_ = End::kDone;  // written before ended_ is set
  int stop_status_ = KELM_OK;
};

std::uintmax_t size_of(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// Watches the running recording on the caller's thread until something ends it.
End watch(const RecordingListener& listener, const RecordRequest& r, Clock::time_point start) {
  const bool progress = !r.quiet && ::isatty(STDOUT_FILENO);
  std::uintmax_t last_size = size_of(r.path);
  int frames_at_growth = 0;
  Clock::time_point growth_time = start;
  for (;;) {
    if (wait_for_interrupt(kWatchStep) != 0) return End::kInterrupted;
    if (listener.ended()) return listener.end();
    const Clock::time_point now = Clock::now();
    const double elapsed = seconds_between(start, now);
    if (r.seconds > 0 && elapsed >= r.seconds) return End::kDone;

    const int n = listener.frames();
    const auto last = listener.last_picture();
    const double quiet_for = seconds_between(last.value_or(start), now);
    const double limit =
        last ? std::max(kLostAfter, 10 * seconds_between(start, *last) / n) : kFirstPictureWithin;
    if (quiet_for > limit) return End::kCameraLost;

    const std::uintmax_t size = size_of(r.path);
    if (size != last_size) {
      last_size = size;
      frames_at_growth = n;
      growth_time = now;
    } else if (n - frames_at_growth >= kFramesWithoutGrowth &&
               seconds_between(growth_time, now) > kSecondsWithoutGrowth) {
      return End::kWriteFailed;
    }
    if (progress) {
      std::printf("\r%6.1f s  %6d frames  %6.1f fps  %8.1f MB", elapsed, n, elapsed > 0 ? n / elapsed : 0.0,
                  double(size) / 1e6);
      std::fflush(stdout);
    }
  }
}

}  // namespace

int record_clip(Session& session, const RecordRequest& r) {
  const KelmHandle h = session.handle();
  const std::uint64_t frame_bytes = session.picture_bytes();
  RecordingListener listener(h, r.path, r.frames, frame_bytes);

  const std::filesystem::path folder = std::filesystem::path(r.path).parent_path();
  const std::uint64_t room = room_to_grow(folder.empty() ? "." : folder.string());
  if (room < listener.reserve_bytes(1) + frame_bytes) {
    char text[256];
    std::snprintf(text, sizeof text, "%.1f MB free, and a recording needs %.1f MB to start",
                  double(room) / 1e6, double(listener.reserve_bytes(1) + frame_bytes) / 1e6);
    return error_exit(kExitFailed, "not enough room to record " + r.path + ": " + text);
  }

  // Start while paused, so every picture the listener sees from here on is a frame in the file.
  KelmPauseView(h, 1);
  session.set_listener(&listener);
  if (int st = KelmCaptureToAvi(h, 1, r.path.c_str()); st != KELM_OK) {
    session.set_listener(nullptr);
    return fail("starting the recording " + r.path, st);
  }
  KelmPauseView(h, 0);
  const Clock::time_point start = Clock::now();
  End end = watch(listener, r, start);

  // Pausing lets the picture being converted finish, so the count below is exactly what the file
  // was given; then the file is closed (unless the listener already did).
  KelmPauseView(h, 1);
  session.set_listener(nullptr);
  // Up to the last frame: a lost camera's silence is not part of the recording.
  const double elapsed = seconds_between(start, listener.last_picture().value_or(Clock::now()));
  int stop_status = KELM_OK;
  if (listener.ended()) {
    stop_status = listener.stop_status();
    if (end == End::kDone) end = listener.end();
  } else {
    stop_status = KelmCaptureToAvi(h, 0, r.path.c_str());
  }
  if (stop_status != KELM_OK && end == End::kDone) end = End::kWriteFailed;
  const int given = listener.frames();

  std::string read_error;
  const long long held = count_avi_frames(r.path, frame_bytes, &read_error);
  if (r.quiet == false || end != End::kDone || held != given) {
    if (::isatty(STDOUT_FILENO) && !r.quiet) std::printf("\n");
    if (held >= 0)
      std::printf("%s: %lld %s in %.1f s (%.1f fps), %.1f MB\n", r.path.c_str(), held,
                  held == 1 ? "frame" : "frames", elapsed,
                  elapsed > 0 ? double(held) / elapsed : 0.0, double(size_of(r.path)) / 1e6);
    std::fflush(stdout);
  }
  if (held < 0) return error_exit(kExitFailed, read_error);

  const std::string holds =
      "the file holds " + std::to_string(held) + (held == 1 ? " frame" : " frames");
  if (stop_status != KELM_OK && end != End::kInterrupted) {
    const std::string why = end == End::kCameraLost ? "after the camera was lost"
                            : end == End::kDiskFull ? "on a full disk"
                                                    : "";
    return error_exit(kExitFailed, "writing " + r.path + " failed" + (why.empty() ? "" : " " + why) +
                                       " (" + status_text(stop_status) + "): recording stopped, " +
                                       holds + " that play; what came after them is cut off");
  }
  switch (end) {
    case End::kInterrupted:
      std::fprintf(stderr, "kelmcap: interrupted by %s: recording stopped, %s\n", interrupt_name(),
                   holds.c_str());
      return interrupted_exit_status();
    case End::kCameraLost: {
      std::uint16_t value = 0;
      const int probe = KelmRegOperation(h, 112, &value, 0);
      const std::string why = probe == KELM_OK           ? "it still answers, but sends no pictures"
                              : probe == KELM_ERR_NO_DEVICE ? "the device is gone: unplugged, or its simulator ended"
                                                         : std::string("it does not answer: ") + status_text(probe);
      return error_exit(kExitNoCamera, "the camera stopped sending frames (" + why +
                                           "): recording stopped, " + holds);
    }
    case End::kDiskFull:
      return error_exit(kExitFailed, "no room left on the disk for " + r.path + " (" +
                                         std::to_string(listener.room_left() / 1000000) +
                                         " MB free or allowed): recording stopped in time to close the "
                                         "file, " + holds);
    case End::kWriteFailed:
      return error_exit(kExitFailed, "writing " + r.path +
                                         " failed (the file stopped growing): recording stopped, " + holds);
    case End::kDone:
      break;
  }
  if (held != given)
    return error_exit(kExitFailed, r.path + " holds " + std::to_string(held) + " of the " +
                                       std::to_string(given) + " frames recorded");
  return kExitOk;
}

}  // namespace kelmcap
