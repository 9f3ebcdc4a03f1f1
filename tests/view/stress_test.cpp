// The caller's thread changes everything it may change while frames flow: no race (run it under
// ThreadSanitizer), no crash, and the view keeps streaming afterwards.
#include <chrono>
#include <random>

#include "live_view.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;

struct Sizes {
  int w, h;
};
constexpr Sizes kSizes[] = {{640, 480}, {800, 600}, {320, 240}, {1001, 601}, {64, 48}};

struct Checked {
  std::atomic<int> frames{0};
  std::atomic<int> calls_on_old{0};
  static void counting(std::uint8_t* picture, std::int32_t* point, void* user) {
    auto* c = static_cast<Checked*>(user);
    // Touch the whole smallest picture: a torn or freed buffer shows up under the sanitizers.
    volatile std::uint8_t sum = 0;
    for (std::size_t i = 0; i < dib_bytes(64, 48, 8); ++i) sum = sum + picture[i];
    (void)sum;
    (void)point;
    c->frames.fetch_add(1);
  }
  static void old(std::uint8_t*, std::int32_t*, void* user) {
    static_cast<Checked*>(user)->calls_on_old.fetch_add(1);
  }
};

class Stress : public LiveView {};

TEST_F(Stress, CallerChangesEverythingWhileFramesFlow) {
  open();
  start();
  Checked checked;
  std::mt19937 rng(7);
  const auto until = std::chrono::steady_clock::now() + 4s;
  int round = 0;
  while (std::chrono::steady_clock::now() < until) {
    ++round;
    const Sizes s = kSizes[rng() % std::size(kSizes)];
    info_.Exposure = int(rng() % 200);
    info_.Gain[rng() % 3] = std::uint8_t(rng());
    set_size(s.w, s.h);
    ASSERT_EQ(KelmSetParam(h_, int(rng() % 4), int(rng() % 2)), KELM_OK);
    ASSERT_EQ(KelmSetGammaValue(h_, 0.5f + float(rng() % 10) / 5, int(rng() % 2)), KELM_OK);
    ASSERT_EQ(KelmEnableColorOffset(h_, int(rng() % 100), -5, 7, int(rng() % 2)), KELM_OK);
    ASSERT_EQ(KelmSetFrameCallback(h_, rng() % 2 ? &Checked::counting : &Checked::old, &checked),
              KELM_OK);
    if (round % 7 == 0) {
      ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
      std::vector<std::uint8_t> copy(dib_bytes(2048, 1536, 24));
      const KelmStatus r = KelmGetPausedFrame(h_, copy.data());
      EXPECT_TRUE(r == KELM_OK || r == KELM_ERR_NO_PAUSED_COPY) << r;
      ASSERT_EQ(KelmPauseView(h_, round % 14 == 0 ? 1 : 0), KELM_OK);
      ASSERT_EQ(KelmPauseView(h_, 0), KELM_OK);
    }
    if (round % 5 == 0) {
      ASSERT_EQ(KelmAutoFocus(h_, int(rng() % 4), int(rng() % 2)), KELM_OK);
      ASSERT_EQ(KelmLedControl(h_, int(rng() % 11)), KELM_OK);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 15));
  }
  // Settle on one callback and size: the view still streams.
  ASSERT_EQ(KelmSetParam(h_, 0, 0), KELM_OK);
  set_size(640, 480);
  ASSERT_EQ(KelmSetFrameCallback(h_, &Checked::counting, &checked), KELM_OK);
  const int before = checked.frames.load();
  EXPECT_TRUE(eventually([&] { return checked.frames.load() >= before + 5; }));
  EXPECT_GT(checked.frames.load() + checked.calls_on_old.load(), 5);
  ASSERT_EQ(KelmSetFrameCallback(h_, nullptr, nullptr), KELM_OK);
  const int after_off = checked.frames.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(checked.frames.load(), after_off) << "no callback once it is cleared";
}

// Callbacks that call back into the library: settings and the callback itself may be changed
// from the capture thread; pausing from there is refused instead of deadlocking.
struct Reentrant {
  KelmHandle h;
  CapInfo info;
  std::atomic<int> frames{0};
  static void callback(std::uint8_t*, std::int32_t*, void* user) {
    auto* r = static_cast<Reentrant*>(user);
    r->frames.fetch_add(1);
    KelmSetCapInfo(r->h, &r->info);
    KelmPauseView(r->h, 1);
    KelmSetFrameCallback(r->h, &Reentrant::callback, r);
  }
};

TEST_F(Stress, CallbackMayChangeSettingsButCannotPauseItsOwnThread) {
  open();
  start();
  Reentrant r{h_, info_, {}};
  ASSERT_EQ(KelmSetFrameCallback(h_, &Reentrant::callback, &r), KELM_OK);
  const int target = 5;
  EXPECT_TRUE(eventually([&] { return r.frames.load() >= target; }));
  EXPECT_EQ(KelmStopView(h_), KELM_OK);
}

}  // namespace
}  // namespace kelm::test
