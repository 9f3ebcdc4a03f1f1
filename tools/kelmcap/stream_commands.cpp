// Commands on the live view (headless here): recording, frame rate, automatic functions, demo.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "commands.h"
#include "session.h"

namespace kelmcap {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The result of an automatic loop, delivered once on the library's capture thread.
struct LoopResult {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::uint32_t value = 0;

  static void on_awb(std::uint32_t result, void* self) { static_cast<LoopResult*>(self)->set(result); }
  static void on_ae(std::int32_t result, void* self) {
    static_cast<LoopResult*>(self)->set(static_cast<std::uint32_t>(result));
  }
  void set(std::uint32_t v) {
    std::lock_guard<std::mutex> lock(m);
    value = v;
    done = true;
    cv.notify_all();
  }
  bool wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, [this] { return done; });
  }
};

std::unique_ptr<Session> open_streaming(const Settings& s, int* code) {
  auto session = open_or_report(s, code);
  if (!session) return nullptr;
  if (int r = session->start_view(); r != KELM_OK) {
    *code = fail("starting the live view", r);
    return nullptr;
  }
  return session;
}

int record(Session& session, const std::string& path, double seconds, int frames, bool quiet) {
  const bool progress = !quiet && ::isatty(STDOUT_FILENO);
  // Start while paused, so every frame counted from here on is a frame in the file.
  KelmPauseView(session.handle(), 1);
  if (int r = KelmCaptureToAvi(session.handle(), 1, path.c_str()); r != KELM_OK)
    return fail("starting the recording " + path, r);
  const int first = session.frames_seen();
  KelmPauseView(session.handle(), 0);
  const Clock::time_point start = Clock::now();
  auto done = [&] {
    const int n = session.frames_seen() - first;
    return frames > 0 ? n >= frames : seconds_since(start) >= seconds;
  };
  while (!done()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (progress) {
      std::error_code ec;
      const double mb = double(std::filesystem::file_size(path, ec)) / 1e6;
      const double t = seconds_since(start);
      const int n = session.frames_seen() - first;
      std::printf("\r%6.1f s  %6d frames  %6.1f fps  %8.1f MB", t, n, t > 0 ? n / t : 0.0, ec ? 0.0 : mb);
      std::fflush(stdout);
    }
    if (seconds_since(start) > std::max(seconds, 1.0) * 10 + 60) break;  // frames stopped coming
  }
  // Pausing first lets the frame being converted finish, so the count below is exactly what
  // the file holds.
  KelmPauseView(session.handle(), 1);
  const int recorded = session.frames_seen() - first;
  const double elapsed = seconds_since(start);
  if (int r = KelmCaptureToAvi(session.handle(), 0, path.c_str()); r != KELM_OK)
    return fail("finishing the recording " + path, r);
  if (progress) std::printf("\n");
  if (!quiet) {
    std::error_code ec;
    std::printf("%s: %d frames in %.1f s (%.1f fps), %.1f MB\n", path.c_str(), recorded, elapsed,
                elapsed > 0 ? recorded / elapsed : 0.0,
                double(std::filesystem::file_size(path, ec)) / 1e6);
  }
  return kExitOk;
}

}  // namespace

int run_record(const Settings& s, const CommandOptions& o) {
  if (o.output.empty()) {
    std::fprintf(stderr, "kelmcap: error: record needs --output FILE.avi\n");
    return kExitUsage;
  }
  if ((o.seconds <= 0) == (o.frames <= 0)) {
    std::fprintf(stderr, "kelmcap: error: record needs either --seconds S or --frames N\n");
    return kExitUsage;
  }
  int code = kExitOk;
  auto session = open_streaming(s, &code);
  if (!session) return code;
  return record(*session, o.output, o.seconds, o.frames, o.quiet);
}

int run_rate(const Settings& s, const CommandOptions& o) {
  const double seconds = o.seconds > 0 ? o.seconds : 5;
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;

  // Latency: the round trip of one on-demand frame (command, reply, data).
  std::vector<double> trips;
  for (int i = 0; i < 5; ++i) {
    const Clock::time_point t = Clock::now();
    if (int r = KelmGetRawFrame(session->handle(), &session->info()); r != KELM_OK)
      return fail("fetching a frame", r);
    trips.push_back(seconds_since(t) * 1000);
  }
  std::sort(trips.begin(), trips.end());

  if (int r = session->start_view(); r != KELM_OK) return fail("starting the live view", r);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the pipeline fill
  const int first = session->frames_seen();
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double measured = (session->frames_seen() - first) / seconds_since(start);
  float library_rate = 0;
  KelmGetFrameRate(session->handle(), &library_rate);
  std::printf("%dx%d: %.1f frames/s over %.1f s (library's 2-second rate %.1f); on-demand frame "
              "latency %.1f ms (median of 5)\n",
              session->info().Width, session->info().Height, measured, seconds, library_rate,
              trips[trips.size() / 2]);
  return kExitOk;
}

int run_awb(const Settings& s, const CommandOptions& o) {
  int code = kExitOk;
  auto session = open_streaming(s, &code);
  if (!session) return code;
  LoopResult result;
  if (int r = KelmSetDoAWB(session->handle(), 1, o.target, &LoopResult::on_awb, &result); r != KELM_OK)
    return fail("starting white balance", r);
  if (!result.wait(std::chrono::seconds(30))) {
    std::fprintf(stderr, "kelmcap: error: white balance did not finish within 30 s (is the view 24-bit?)\n");
    return kExitFailed;
  }
  const std::uint32_t v = result.value;
  std::printf("white balance: gain %u,%u,%u exposure %u\n", v & 0xFF, (v >> 8) & 0xFF,
              (v >> 16) & 0xFF, (v >> 24) * 2);
  return kExitOk;
}

int run_ae(const Settings& s, const CommandOptions& o) {
  int code = kExitOk;
  auto session = open_streaming(s, &code);
  if (!session) return code;
  LoopResult result;
  if (int r = KelmSetDoAE(session->handle(), 1, o.target, &LoopResult::on_ae, &result); r != KELM_OK)
    return fail("starting auto exposure", r);
  if (!result.wait(std::chrono::seconds(30))) {
    std::fprintf(stderr, "kelmcap: error: auto exposure did not finish within 30 s\n");
    return kExitFailed;
  }
  std::printf("auto exposure: exposure %d\n", static_cast<std::int32_t>(result.value));
  return kExitOk;
}

int run_focus(const Settings& s, const CommandOptions& o) {
  const double seconds = o.seconds > 0 ? o.seconds : 10;
  int code = kExitOk;
  auto session = open_streaming(s, &code);
  if (!session) return code;
  if (int r = KelmSetDoAF(session->handle(), 1); r != KELM_OK) return fail("starting auto focus", r);
  // The search reports nothing when it ends; give it the time asked for.
  const int first = session->frames_seen();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  KelmSetDoAF(session->handle(), 0);
  std::printf("auto focus ran over %d frames\n", session->frames_seen() - first);
  return kExitOk;
}

int run_demo(const Settings& s, const CommandOptions& o) {
  const std::filesystem::path dir = o.output.empty() ? std::string("kelm-capture") : o.output;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "kelmcap: error: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return kExitFailed;
  }
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;
  std::printf("camera %d (%s), %s\n", session->index(), session->serial().c_str(), describe(s).c_str());

  const std::string bmp = (dir / "still.bmp").string(), jpg = (dir / "still.jpg").string(),
                    avi = (dir / "clip.avi").string();
  if (int r = KelmGetRgbFrameToBmp(session->handle(), &session->info(), nullptr, bmp.c_str()); r != KELM_OK)
    return fail("capturing " + bmp, r);
  std::printf("still picture: %s\n", bmp.c_str());
  if (int r = KelmGetRgbFrameToJpeg(session->handle(), &session->info(), nullptr, jpg.c_str(), 90); r != KELM_OK)
    return fail("capturing " + jpg, r);
  std::printf("JPEG: %s\n", jpg.c_str());
  if (int r = session->start_view(); r != KELM_OK) return fail("starting the live view", r);
  return record(*session, avi, 3.0, 0, o.quiet);
}

}  // namespace kelmcap
