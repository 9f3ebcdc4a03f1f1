// The optimised converter against the plain reference, byte for byte, over sizes, option sets,
// band counts and every instruction set the CPU and the build offer.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <string>
#include <vector>

#include "frame_converter.h"
#include "frame_patterns.h"
#include "reference_converter.h"

namespace kelm::test {
namespace {

struct SizeCase {
  int width, height;
  unsigned threads;
  bool every_option_set;  // else a few representative ones (large frames)
  bool every_target;      // else only the best instruction set
};

std::string PrintSize(const testing::TestParamInfo<SizeCase>& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_t" +
         std::to_string(info.param.threads);
}

std::vector<ConversionOptions> option_sets(bool every) {
  std::vector<ConversionOptions> sets;
  if (every) {
    for (int bits = 0; bits < 32; ++bits) {
      ConversionOptions o;
      o.bBW = bits & 1;
      o.bRawDataShow = (bits >> 1) & 1;
      o.bClearView = (bits >> 2) & 1;
      o.bUpDown = (bits >> 3) & 1;
      o.gammaEnabled = (bits >> 4) & 1;
      // Switches that the converter must ignore.
      o.colourOffsetEnabled = 1;
      o.noiseInPreview = 1;
      sets.push_back(o);
    }
  } else {
    ConversionOptions quick, clear, clear_grey_flip_gamma, raw_flip;
    clear.bClearView = 1;
    clear_grey_flip_gamma.bClearView = clear_grey_flip_gamma.bBW = 1;
    clear_grey_flip_gamma.bUpDown = clear_grey_flip_gamma.gammaEnabled = 1;
    raw_flip.bRawDataShow = raw_flip.bUpDown = 1;
    sets = {quick, clear, clear_grey_flip_gamma, raw_flip};
  }
  return sets;
}

class ConverterMatchesReference : public testing::TestWithParam<SizeCase> {
 protected:
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_P(ConverterMatchesReference, EveryOptionSetAndInstructionSet) {
  const SizeCase c = GetParam();
  const GammaTable gamma = build_gamma_table(2.2f);
  std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
  if (!c.every_target) targets.resize(1);  // the list is best first

  FrameConverter conv(c.threads);
  ASSERT_EQ(conv.setup(c.width, c.height, 24), 0);
  unsigned seed = 1;
  for (const ConversionOptions& o : option_sets(c.every_option_set)) {
    // The depth a caller chooses for these options, and the other one (the picture then
    // follows the converter's depth).
    for (int bits : {picture_bit_count(o), 32 - picture_bit_count(o)}) {
      const Pattern pattern = static_cast<Pattern>(seed % 3);
      const std::vector<std::uint8_t> raw = make_frame(c.width, c.height, pattern, seed++);
      const std::vector<std::uint8_t> expected = reference_convert(raw, c.width, c.height, bits, o, gamma);
      ASSERT_EQ(conv.reformat(c.width, c.height, bits), 0);
      for (std::int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(testing::Message() << "bBW " << o.bBW << " raw " << o.bRawDataShow << " clear "
                                        << o.bClearView << " flip " << o.bUpDown << " gamma "
                                        << o.gammaEnabled << " bits " << bits << " pattern "
                                        << static_cast<int>(pattern) << " target "
                                        << hwy::TargetName(target));
        const std::vector<std::uint8_t> before = raw;
        const int n = conv.convert(raw.data(), raw.size(), o, gamma);
        ASSERT_EQ(n, static_cast<int>(expected.size()));
        const std::vector<std::uint8_t> got(conv.picture(), conv.picture() + n);
        ASSERT_EQ(got, expected);
        ASSERT_EQ(raw, before) << "the raw frame must only be read";
      }
      if (!c.every_option_set) break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ConverterMatchesReference,
    testing::Values(
        // Layout sizes of the device: width a multiple of 4, even height.
        SizeCase{800, 600, 2, true, false}, SizeCase{2048, 1536, 2, false, false},
        SizeCase{640, 480, 3, false, true}, SizeCase{64, 48, 1, true, true},
        SizeCase{36, 20, 3, true, true},
        // Small frames: interior passes barely fit, or not at all.
        SizeCase{8, 6, 1, true, true}, SizeCase{6, 6, 2, true, true}, SizeCase{4, 4, 1, true, true},
        SizeCase{2, 2, 1, true, true}, SizeCase{4, 2, 1, true, true}, SizeCase{2, 8, 2, true, true},
        // Other sizes: padded rows, odd widths and heights.
        SizeCase{1001, 7, 2, true, true}, SizeCase{7, 9, 1, true, true},
        SizeCase{37, 41, 3, true, true}, SizeCase{5, 5, 1, true, true}, SizeCase{3, 3, 1, true, true},
        SizeCase{102, 51, 2, true, true}, SizeCase{66, 3, 2, true, true}),
    PrintSize);

}  // namespace
}  // namespace kelm::test
