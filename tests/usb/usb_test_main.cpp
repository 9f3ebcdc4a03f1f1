// The libusb tests need umockdev's preload library to redirect /sys and /dev; ctest starts them
// under umockdev-wrapper, and a direct run starts itself again under it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
  // Private lock and config places, so parallel test processes never meet, and the camera id the
  // emulated devices use. Set once, before any umockdev testbed exists, and never unset: a
  // testbed's worker thread reads the environment (through GLib) while it serves device nodes;
  // glibc's setenv may move the variable array under that getenv when it adds a variable, and
  // unsetenv shifts its entries. Overwriting one that exists is safe, which is all tests do.
  char scratch[] = "/tmp/kelm-usb-test-XXXXXX";
  if (!mkdtemp(scratch)) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("KELM_LOCK_DIR", (std::string(scratch) + "/locks").c_str(), 1);
  setenv("XDG_CONFIG_HOME", scratch, 1);
  setenv("KELM_USB_IDS", "abcd:1234", 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(scratch);
  return result;
}
