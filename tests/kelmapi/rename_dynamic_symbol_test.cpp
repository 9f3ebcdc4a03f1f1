// The post-link rename keeps every symbol of a library findable, whichever hash tables the
// linker wrote: .hash only (the loader searches it), or .gnu.hash and .hash together.
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

class RenamedLibrary : public ::testing::TestWithParam<const char*> {};

TEST_P(RenamedLibrary, DecoratedNameAndTheOtherExportsResolve) {
  void* lib = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Fn = int (*)(int);
  auto decorated = reinterpret_cast<Fn>(dlsym(lib, "_KelmSetScaleMode@8"));
  auto other = reinterpret_cast<Fn>(dlsym(lib, "kelm_fixture_other"));
  auto third = reinterpret_cast<Fn>(dlsym(lib, "kelm_fixture_third"));
  ASSERT_NE(decorated, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(decorated(41), 42);
  EXPECT_EQ(other(21), 42);
  EXPECT_EQ(third(45), 42);
  EXPECT_EQ(dlsym(lib, "_KelmSetScaleModd_z"), nullptr);
  EXPECT_EQ(dlsym(lib, "_KelmSetScaleMode"), nullptr);
  dlclose(lib);
}

INSTANTIATE_TEST_SUITE_P(HashStyles, RenamedLibrary,
                         ::testing::Values(KELM_FIXTURE_SYSV, KELM_FIXTURE_BOTH));

}  // namespace
