// The libusb tests need umockdev's preload library to redirect /sys and /dev; ctest starts them
// under umockdev-wrapper, and a direct run starts itself again under it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (!preload || !std::strstr(preload, "libumockdev-preload")) {
    std::vector<char*> args;
    args.push_back(const_cast<char*>("umockdev-wrapper"));
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    // The preload library comes before the sanitizer runtime in a sanitized build.
    std::string asan = "verify_asan_link_order=0";
    if (const char* old = std::getenv("ASAN_OPTIONS"); old && *old) asan += std::string(":") + old;
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    execvp(args[0], args.data());
    std::perror("umockdev-wrapper");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
