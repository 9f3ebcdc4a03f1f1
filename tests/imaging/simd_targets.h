// Runs a check once per instruction set that both the CPU and the build offer.
#pragma once

#include <gtest/gtest.h>
#include <hwy/targets.h>

namespace kelm::test {

template <class Fn>
void for_each_simd_target(Fn fn) {
  for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    fn();
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace kelm::test
