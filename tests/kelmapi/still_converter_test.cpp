// The stills' kept converter when another still holds it for too long: the waiting still gives up
// after its turn limit and converts on a converter of its own, with the same result.
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame_converter.h"
#include "still_converter.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> mosaic(int w, int h) {
  std::vector<std::uint8_t> raw(std::size_t(w) * h);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i * 13 + i / 97);
  return raw;
}

TEST(StillConverter, AStillThatWaitsTooLongConvertsOnItsOwnWithTheSameResult) {
  kelm::StillConverter stills(50ms);
  const kelm::ConversionOptions options{};
  const kelm::GammaTable gamma{};
  const std::vector<std::uint8_t> big = mosaic(64, 48), small = mosaic(30, 20);

  kelm::FrameConverter fresh(1);
  ASSERT_EQ(fresh.setup(30, 20, 24), 0);
  const int n = fresh.convert(small.data(), small.size(), options, gamma);
  const std::vector<std::uint8_t> expected(fresh.picture(), fresh.picture() + n);

  // The first still keeps the converter until it is told to let go.
  std::promise<void> let_go;
  std::promise<void> holding;
  std::vector<std::uint8_t> first_picture;
  std::thread first([&] {
    stills.convert(64, 48, 24, big.data(), options, gamma, nullptr, [&](const kelm::Still& s) {
      holding.set_value();
      let_go.get_future().wait();
      first_picture.assign(s.pixels, s.pixels + s.bytes);
      return KELM_OK;
    });
  });
  holding.get_future().wait();

  std::vector<std::uint8_t> second;
  kelm::BitmapInfoHeader header{};
  const auto t0 = std::chrono::steady_clock::now();
  const KelmStatus r = stills.convert(30, 20, 24, small.data(), options, gamma, nullptr,
                                      [&](const kelm::Still& s) {
                                        second.assign(s.pixels, s.pixels + s.bytes);
                                        header = s.info.header;
                                        return KELM_OK;
                                      });
  const auto waited = std::chrono::steady_clock::now() - t0;
  let_go.set_value();
  first.join();

  EXPECT_EQ(r, KELM_OK);
  EXPECT_GE(waited, 50ms);
  EXPECT_LT(waited, 5s) << "the wait is bounded by the turn limit";
  EXPECT_EQ(second, expected);
  EXPECT_EQ(header.biWidth, 30);
  EXPECT_EQ(header.biSizeImage, 0u) << "the set-up header";
  EXPECT_EQ(first_picture.size(), kelm::dib_stride(64, 24) * 48) << "the first still kept its own";

  // And the kept converter serves the next still as before.
  std::vector<std::uint8_t> third;
  EXPECT_EQ(stills.convert(30, 20, 24, small.data(), options, gamma, nullptr,
                           [&](const kelm::Still& s) {
                             third.assign(s.pixels, s.pixels + s.bytes);
                             return KELM_OK;
                           }),
            KELM_OK);
  EXPECT_EQ(third, expected);
}

}  // namespace
