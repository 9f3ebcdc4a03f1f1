// Per-camera lock files: names stand for exactly one identity, and a held camera is refused to
// any other holder until released.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "camera_lock.h"

namespace {

// Each test gets its own lock directory in a per-process temporary folder, so it shares no lock
// files with another run. SetUp creates no directory, so the first acquire finds that the lock
// directory does not exist yet.
class CameraLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kelm-lock-test-" + std::to_string(::getpid()));
    ::setenv("KELM_LOCK_DIR", (dir_ / "nested").c_str(), 1);
  }
  // The variable is cleared before the folder is removed, so nothing later in the process points
  // at a deleted directory.
  void TearDown() override {
    ::unsetenv("KELM_LOCK_DIR");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(CameraLockTest, FileNamesAreDistinctSafeAndShort) {
  // These are two ids of over 400 characters that differ only in their last character. Names
  // capped at 255 bytes must still tell them apart.
  const std::string long_id = "sim:/" + std::string(400, 'x');
  // Several pairs differ by a single character, written plainly or percent-escaped, and one id
  // climbs out with "..". Each must still map to its own name with no slash in it.
  const std::string ids[] = {"sim:/run/kelm/usbscan0", "sim:/run/kelm/usbscan1", "sim_/run/kelm/usbscan0",
                             "usb-1-2.3", "usb-1-2%2E3", "../../etc/passwd", long_id, long_id + "y"};
  std::set<std::string> names;
  for (const auto& id : ids) {
    const std::string name = kelm::camera_lock_file_name(id);
    EXPECT_EQ(name.find('/'), std::string::npos) << id;
    EXPECT_LE(name.size(), 255u) << id;
    EXPECT_NE(name, "..");
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(ids));
}

TEST_F(CameraLockTest, HeldCameraIsRefusedUntilReleased) {
  std::string why;
  auto first = kelm::CameraLock::try_acquire("sim:/tmp/usbscan0", &why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_TRUE(std::filesystem::exists(first->path()));
  // While the first lock lives, the same id is refused with a reason, but a different id is not.
  // Destroying the first lock frees its id again.
  EXPECT_EQ(kelm::CameraLock::try_acquire("sim:/tmp/usbscan0", &why), nullptr);
  EXPECT_EQ(why, "held by another camera object");
  EXPECT_NE(kelm::CameraLock::try_acquire("sim:/tmp/usbscan1", &why), nullptr) << why;
  first.reset();
  EXPECT_NE(kelm::CameraLock::try_acquire("sim:/tmp/usbscan0", &why), nullptr) << why;
}

}  // namespace
