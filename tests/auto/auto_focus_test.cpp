// The focus search on made-up sharpness sequences and on a model lens whose sharpness peaks at
// one motor position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "auto_focus.h"

namespace kelm {
namespace {

constexpr FocusMove kBack20{FocusDirection::Backward, 20};
constexpr FocusMove kFwd20{FocusDirection::Forward, 20};
constexpr FocusMove kBack15{FocusDirection::Backward, 15};
constexpr FocusMove kFwd15{FocusDirection::Forward, 15};

// Feeds one sharpness per frame; returns the move of each frame (nullopt: none).
std::vector<std::optional<FocusMove>> feed(AutoFocus& af, std::initializer_list<std::uint64_t> s) {
  std::vector<std::optional<FocusMove>> moves;
  for (std::uint64_t v : s) moves.push_back(af.step(false, v));
  return moves;
}

using Moves = std::vector<std::optional<FocusMove>>;

TEST(FocusSearch, ClimbsTurnsTwiceThenFinesToTheBest) {
  AutoFocus af;
  ASSERT_TRUE(af.set(1));
  // The first run heads backwards: three rises, a fall (turn), another fall (second turn).
  EXPECT_EQ(feed(af, {100, 200, 300, 400, 350, 300}),
            (Moves{kBack20, kBack20, kBack20, kBack20, kFwd20, kBack20}));
  EXPECT_TRUE(af.fine_search());
  EXPECT_EQ(af.best(), 400u);
  // Fine: a first 15-step move, on while rising, turn on a fall, done on reaching the best.
  EXPECT_EQ(feed(af, {380, 390, 370, 400}), (Moves{kBack15, kBack15, kFwd15, std::nullopt}));
  EXPECT_FALSE(af.running());
  EXPECT_FALSE(af.fine_search());
  EXPECT_FALSE(af.step(false, 999)) << "a finished search sends nothing";
}

TEST(FocusSearch, FineSearchGivesUpAfterTwentyFineFrames) {
  AutoFocus af;
  af.set(1);
  feed(af, {100, 400, 300, 200});  // up, turn, turn: fine search
  ASSERT_TRUE(af.fine_search());
  int moves = 0;
  while (af.running() && moves < 100) moves += af.step(false, 50).has_value();
  EXPECT_EQ(moves, AutoFocus::kMaxFineSteps);
  EXPECT_FALSE(af.running());
}

TEST(FocusSearch, CoarseSearchWithoutTwoTurnsStartsOver) {
  AutoFocus af;
  af.set(1);
  for (int i = 0; i < AutoFocus::kMaxCoarseSteps; ++i)
    ASSERT_EQ(af.step(false, 100 + i), kBack20) << i;  // ever sharper
  EXPECT_FALSE(af.step(false, 1000)) << "the 21st frame only resets";
  EXPECT_EQ(af.step(false, 5), kBack20) << "then a new first step";
  EXPECT_EQ(af.best(), 5u);
  EXPECT_TRUE(af.running());
}

TEST(FocusSearch, RawDisplayStaleFramesAndRestarts) {
  AutoFocus af;
  EXPECT_FALSE(af.set(0));
  EXPECT_FALSE(af.step(false, 100)) << "not running";
  ASSERT_TRUE(af.set(1));
  EXPECT_FALSE(af.set(1)) << "second start: ignored";
  EXPECT_FALSE(af.step(false, std::nullopt)) << "a stale frame is not judged";
  EXPECT_EQ(feed(af, {100, 50}), (Moves{kBack20, kFwd20}));
  EXPECT_FALSE(af.step(true, 400));
  EXPECT_FALSE(af.running()) << "raw display ends the search";

  // Stopped during the fine search, it resumes there with the same direction and best.
  ASSERT_TRUE(af.set(1));
  feed(af, {100, 50});  // a first step, then a fall
  EXPECT_FALSE(af.fine_search()) << "turns of an earlier run do not count";
  feed(af, {40});
  ASSERT_TRUE(af.fine_search());
  const bool backward = af.backward();
  EXPECT_TRUE(af.set(0));
  EXPECT_TRUE(af.set(1));
  const auto m = af.step(false, 10);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->steps, AutoFocus::kFineMove);
  EXPECT_EQ(m->direction, backward ? FocusDirection::Backward : FocusDirection::Forward);
}

TEST(FocusSearch, LeftoverFineTurnsDoNotShortenTheNextRun) {
  AutoFocus af;
  af.set(1);
  feed(af, {100, 400, 300, 200});     // into the fine search
  feed(af, {150, 100, 400});          // a fine turn (100 < 150), then the best: done
  ASSERT_FALSE(af.running());
  af.set(1);
  // One fall in the new run is its first turn, not its second.
  feed(af, {100, 200, 150});
  EXPECT_FALSE(af.fine_search());
  EXPECT_TRUE(af.running());
}

// A lens whose sharpness falls off linearly from `focus` and flattens far away, behind a motor
// that stops at 0 and 1000.
struct ModelLens {
  int position, focus;
  std::uint64_t sharpness() const {
    return 100000 - std::uint64_t(std::min(std::abs(position - focus), 400)) * 100;
  }
  void move(const FocusMove& m) {
    position += m.direction == FocusDirection::Forward ? m.steps : -m.steps;
    position = std::clamp(position, 0, 1000);
  }
};

TEST(FocusSearch, EndsNearTheSharpPositionFromEitherSide) {
  struct Case {
    int start, focus;
  };
  const Case cases[] = {{0, 200}, {400, 200}, {0, 210}, {390, 200}, {100, 200},
                        {600, 500}, {1000, 800}, {120, 127}, {700, 333}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << ", focus " << c.focus);
    AutoFocus af;
    af.set(1);
    ModelLens lens{c.start, c.focus};
    int frames = 0;
    for (; af.running() && frames < 200; ++frames)
      if (auto m = af.step(false, lens.sharpness())) lens.move(*m);
    EXPECT_FALSE(af.running());
    EXPECT_LE(std::abs(lens.position - c.focus), 15);
    EXPECT_LT(frames, 60);
  }
}

}  // namespace
}  // namespace kelm
