#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "gamma_table.h"
#include "simd_targets.h"

namespace kelm {
namespace {

// Gamma 1: entry k = trunc((k + 1) * 255 / 256 + 0.5), in exact integer arithmetic.
int identity_entry(int k) { return ((k + 1) * 255 * 2 + 256) / 512; }

TEST(GammaTable, NonPositiveOrNanGammaBuildsTheGammaOneTable) {
  for (float g : {-1.0f, 0.0f, -0.0f, -1e9f, std::numeric_limits<float>::quiet_NaN(), 1.0f}) {
    SCOPED_TRACE(g);
    const GammaTable t = build_gamma_table(g);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(t[k], identity_entry(k)) << "k " << k;
    EXPECT_EQ(t[0], 1);
  }
}

TEST(GammaTable, GammaTwoMatchesExactRationalValues) {
  // ((k + 1) / 256)^2 * 255 + 0.5 is an exact binary fraction, so rounding must not move it.
  const GammaTable t = build_gamma_table(2.0f);
  for (int k = 0; k < 256; ++k) {
    const long long num = static_cast<long long>(k + 1) * (k + 1) * 255 * 2 + 65536;
    ASSERT_EQ(t[k], num / 131072) << "k " << k;
  }
}

TEST(GammaTable, LastEntryIsAlways255AndTheTableRises) {
  for (float g : {0.01f, 0.45f, 1.0f, 2.2f, 10.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(g);
    const GammaTable t = build_gamma_table(g);
    EXPECT_EQ(t[255], 255);
    for (int k = 1; k < 256; ++k) ASSERT_LE(t[k - 1], t[k]) << "k " << k;
  }
  EXPECT_EQ(build_gamma_table(1e30f)[254], 0);  // everything below full scale vanishes
  EXPECT_EQ(build_gamma_table(0.01f)[0], 241);  // (1/256)^0.01 * 255 = 241.2
}

// Every byte value through a table with no structure, at lengths around the vector sizes so that
// the scalar tail runs too, in place and from another buffer.
TEST(ApplyGamma, MatchesTheTableOnEveryInstructionSet) {
  std::mt19937 rng(3);
  GammaTable table;
  for (auto& e : table) e = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> in(1000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i < 256 ? i : rng());
  test::for_each_simd_target([&] {
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 200u, 256u, 1000u}) {
      SCOPED_TRACE(n);
      std::vector<std::uint8_t> expected(in.begin(), in.begin() + n);
      for (auto& v : expected) v = table[v];
      std::vector<std::uint8_t> out(n + 1, 0xAB);
      apply_gamma(in.data(), out.data(), n, table);
      ASSERT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + n), expected);
      EXPECT_EQ(out[n], 0xAB) << "wrote past the end";
      std::vector<std::uint8_t> same(in.begin(), in.begin() + n);
      apply_gamma(same.data(), same.data(), n, table);
      ASSERT_EQ(same, expected);
    }
  });
}

}  // namespace
}  // namespace kelm
