// Commands on the live view (headless here): frame rate and the automatic functions.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "commands.h"
#include "interrupt.h"
#include "picture_measures.h"
#include "session.h"

namespace kelmcap {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often wait_until rechecks its condition. This is also the longest delay before an interrupt
// is noticed.
constexpr milliseconds kPollStep{100};
// The limit for the white-balance and exposure loops, the 30 s named in their messages.
constexpr std::chrono::seconds kLoopLimit{30};
// How long wait_pictures waits before giving up.
constexpr std::chrono::seconds kPicturesWithin{10};
// The exposure loop stops once its step, (target - level) / 8, rounds to 0; a frame or two of
// pipeline delay can leave the picture a step further off.
constexpr int kLevelTolerance = 16;
// The exposure loop's limits in the caller's scale.
constexpr int kLowestExposure = 0;
// The 0..280 range quoted in run_ae's message.
constexpr int kHighestExposure = 280;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Waits until pred() holds, `limit` passes or an interrupt comes; true when pred() held.
template <typename Pred>
bool wait_until(Pred pred, Clock::duration limit) {
  // On a timeout or an interrupt, pred() is checked once more, so a result that arrives in the
  // last poll step still counts as success.
  const Clock::time_point end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() >= end || wait_for_interrupt(kPollStep) != 0) return pred();
  }
  return true;
}

// The result of an automatic loop, delivered once on the library's capture thread.
struct LoopResult {
  // `value` is stored before `done` is released. A reader that acquires done == true therefore
  // sees the delivered value.
  std::atomic<bool> done{false};
  std::atomic<std::uint32_t> value{0};

  static void on_awb(std::uint32_t result, void* self) { static_cast<LoopResult*>(self)->set(result); }
  // The exposure result is signed. Its bits are kept unchanged and cast back in run_ae.
  static void on_ae(std::int32_t result, void* self) {
    static_cast<LoopResult*>(self)->set(static_cast<std::uint32_t>(result));
  }
  void set(std::uint32_t v) {
    value.store(v, std::memory_order_relaxed);
    done.store(true, std::memory_order_release);
  }
};

// Measures every live picture: the centre level, the centre sharpness and the focus marker.
class Measurer final : public FrameListener {
 public:
  explicit Measurer(PictureShape shape) : shape_(shape) {}
  // Runs on the library's capture thread, and each measure is stored on its own. A reader may
  // therefore pair the level of one picture with the sharpness of the next. pictures_ is released
  // last, so a waiter that sees the new count also sees that picture's measures or later ones.
  void on_picture(const std::uint8_t* picture) override {
    level_.store(centre_level(picture, shape_), std::memory_order_relaxed);
    sharpness_.store(centre_sharpness(picture, shape_), std::memory_order_relaxed);
    const bool marker = focus_marker_shown(picture, shape_);
    if (marker) marker_seen_.store(true, std::memory_order_relaxed);
    // A marked picture resets the run to 0, and each unmarked one adds 1.
    unmarked_in_a_row_.store(marker ? 0 : unmarked_in_a_row_.load(std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
    pictures_.fetch_add(1, std::memory_order_release);
  }
  int pictures() const { return pictures_.load(std::memory_order_acquire); }
  int level() const { return level_.load(std::memory_order_relaxed); }
  std::uint64_t sharpness() const { return sharpness_.load(std::memory_order_relaxed); }
  bool marker_seen() const { return marker_seen_.load(std::memory_order_relaxed); }
  int unmarked_in_a_row() const { return unmarked_in_a_row_.load(std::memory_order_relaxed); }
  // Waits for `n` more pictures; false when they do not come (or an interrupt does).
  bool wait_pictures(int n) const {
    // The target is counted from the call: with 7 pictures seen and n=4, it waits for 11.
    const int until = pictures() + n;
    return wait_until([&] { return pictures() >= until; }, kPicturesWithin);
  }

 private:
  const PictureShape shape_;
  std::atomic<int> pictures_{0};
  std::atomic<int> level_{0};
  std::atomic<std::uint64_t> sharpness_{0};
  std::atomic<bool> marker_seen_{false};
  std::atomic<int> unmarked_in_a_row_{0};
};

// The record's size plus the session's bits per pixel give the shape that the measures read a
// picture with.
PictureShape shape_of(Session& s) { return {s.info().Width, s.info().Height, s.picture_bits()}; }

// Listens for the length of a command and lets go before the view goes.
class Listening {
 public:
  // The destructor pauses the view before clearing the listener, so no on_picture call can reach a
  // listener that is about to go. Declare a Listening after its listener so it is destroyed first.
  Listening(Session& s, FrameListener& l) : session_(s) { session_.set_listener(&l); }
  ~Listening() {
    KelmPauseView(session_.handle(), 1);
    session_.set_listener(nullptr);
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

 private:
  Session& session_;
};

int interrupted(const char* what) {
  std::fprintf(stderr, "kelmcap: interrupted by %s: %s\n", interrupt_name(), what);
  return interrupted_exit_status();
}

int no_pictures() {
  return error_exit(kExitNoCamera, "the camera sends no pictures (unplugged or not answering?)");
}

}  // namespace

// On any failure *code holds the exit status and the opened session is released.
std::unique_ptr<Session> open_streaming(const Settings& s, int* code) {
  auto session = open_or_report(s, code);
  if (!session) return nullptr;
  if (int r = session->start_view(); r != KELM_OK) {
    *code = fail("starting the live view", r);
    return nullptr;
  }
  return session;
}

// Latency comes from five on-demand fetches made before the live view starts. They are sorted, and
// trips[2] is the median.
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
  const auto never = [] { return false; };
  // wait_until with a predicate that never holds acts as a sleep that an interrupt cuts short.
  wait_until(never, milliseconds(500));  // let the pipeline fill
  const int first = session->frames_seen();
  const Clock::time_point start = Clock::now();
  wait_until(never, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  const double elapsed = seconds_since(start);
  // The rate divides by the time actually waited, so an interrupted run is still averaged
  // correctly. For example, 150 frames over 5.0 s gives 30.0.
  const double measured = (session->frames_seen() - first) / elapsed;
  float library_rate = 0;
  KelmGetFrameRate(session->handle(), &library_rate);
  std::printf("%dx%d: %.1f frames/s over %.1f s (library's 2-second rate %.1f); on-demand frame "
              "latency %.1f ms (median of 5)\n",
              session->info().Width, session->info().Height, measured, elapsed, library_rate,
              trips[trips.size() / 2]);
  return interrupt_signal() != 0 ? interrupted("the measurement was cut short") : kExitOk;
}

int run_awb(const Settings& s, const CommandOptions& o) {
  // Refused before the camera opens, because the loop needs colour.
  if (grey_picture(s))
    return error_exit(kExitUsage, "white balance needs a colour picture: it cannot run with --bw or --raw-display");
  int code = kExitOk;
  auto session = open_streaming(s, &code);
  if (!session) return code;
  LoopResult result;
  if (int r = KelmSetDoAWB(session->handle(), 1, o.target, &LoopResult::on_awb, &result); r != KELM_OK)
    return fail("starting white balance", r);
  if (!wait_until([&] { return result.done.load(std::memory_order_acquire); }, kLoopLimit)) {
    KelmSetDoAWB(session->handle(), 0, o.target, nullptr, nullptr);
    KelmPauseView(session->handle(), 1);  // no callback into `result` after this
    if (interrupt_signal() != 0) return interrupted("white balance stopped");
    return error_exit(kExitFailed, "white balance did not finish within 30 s (is the camera sending pictures?)");
  }
  const std::uint32_t v = result.value.load(std::memory_order_relaxed);
  // The result packs the red, green and blue gains into its low three bytes and half the exposure
  // into the top byte. For example, 0x1E2C3038 prints gains 56, 48 and 44 and exposure 60.
  std::printf("white balance: gain %u,%u,%u exposure %u\n", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
              (v >> 24) * 2);
  return kExitOk;
}

int run_ae(const Settings& s, const CommandOptions& o) {
  int code = kExitOk;
  auto session = open_streaming(s, &code);
  if (!session) return code;
  // Destruction runs in reverse order, so listening pauses the view before measurer and result go.
  LoopResult result;  // outlives the listening, so no callback finds it gone
  Measurer measurer(shape_of(*session));
  Listening listening(*session, measurer);
  if (int r = KelmSetDoAE(session->handle(), 1, o.target, &LoopResult::on_ae, &result); r != KELM_OK)
    return fail("starting auto exposure", r);
  if (!wait_until([&] { return result.done.load(std::memory_order_acquire); }, kLoopLimit)) {
    KelmSetDoAE(session->handle(), 0, o.target, nullptr, nullptr);
    KelmPauseView(session->handle(), 1);  // no callback into `result` after this
    if (interrupt_signal() != 0) return interrupted("auto exposure stopped");
    return error_exit(kExitFailed, "auto exposure did not finish within 30 s (is the camera sending pictures?)");
  }
  const int exposure = static_cast<std::int32_t>(result.value.load(std::memory_order_relaxed));
  // Keep the exposure found, as a viewer would, and look at pictures taken with it.
  session->info().Exposure = exposure;
  KelmSetCapInfo(session->handle(), &session->info());
  if (!measurer.wait_pictures(4)) {
    if (interrupt_signal() != 0) return interrupted("auto exposure stopped");
    return no_pictures();
  }
  const int level = measurer.level();
  std::printf("auto exposure: exposure %d, centre level %d (target %d)\n", exposure, level, o.target);
  // The check uses a tolerance of 16: with target 128, a level of 140 passes and 100 fails, missed
  // by -28.
  if (std::abs(level - o.target) <= kLevelTolerance) return kExitOk;
  // A loop that ended at either end of 0..280 is blamed on the limit, and any other miss on the
  // step count.
  const char* why = exposure <= kLowestExposure || exposure >= kHighestExposure
                        ? "the exposure reached its limit (0..280): change the gains or the light"
                        : "the loop ran out of steps: run ae again to continue";
  return error_exit(kExitFailed, "target " + std::to_string(o.target) + " missed by " +
                                     std::to_string(level - o.target) + ": " + why);
}

int run_focus(const Settings& s, const CommandOptions& o) {
  const double seconds = o.seconds > 0 ? o.seconds : 10;
  int code = kExitOk;
  auto session = open_streaming(s, &code);
  if (!session) return code;
  Measurer measurer(shape_of(*session));
  Listening listening(*session, measurer);
  // The starting sharpness comes from a picture taken after the listener was attached.
  if (!measurer.wait_pictures(2)) return interrupt_signal() != 0 ? interrupted("nothing moved") : no_pictures();
  const std::uint64_t before = measurer.sharpness();

  if (int r = KelmSetDoAF(session->handle(), 1); r != KELM_OK) return fail("starting auto focus", r);
  const int first = session->frames_seen();
  const Clock::time_point start = Clock::now();
  // The search reports nothing when it ends; it stops drawing its marker then (24-bit pictures).
  const bool finished = wait_until(
      [&] { return measurer.marker_seen() && measurer.unmarked_in_a_row() >= 3; },
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  // The search is stopped whether or not it finished, so it does not continue after the command.
  KelmSetDoAF(session->handle(), 0);
  const int frames = session->frames_seen() - first;
  const double elapsed = seconds_since(start);
  // "after" is read once two more pictures have come following the stop. If none arrive, the last
  // measure is used anyway.
  measurer.wait_pictures(2);
  const std::uint64_t after = measurer.sharpness();
  std::printf("auto focus %s after %d frames (%.1f s): centre sharpness %llu at the start, %llu at "
              "the end\n",
              finished ? "finished" : "stopped", frames, elapsed, static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(after));
  // The result is printed before the interrupt is reported, so a cut-short search still shows
  // where it stopped.
  if (interrupt_signal() != 0) return interrupted("the focus search was stopped where it was");
  return kExitOk;
}

}  // namespace kelmcap
