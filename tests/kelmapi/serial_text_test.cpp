// The serial text taken from the string descriptor: low bytes of the UTF-16 units that the
// descriptor's length byte announces and that actually arrived, at most 39. The simulator always
// answers well, so these descriptors come from a scripted device.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_session.h"

namespace {

// One device whose only ability is answering the descriptor request with fixed bytes.
class DescriptorLink final : public kelm::DeviceLink {
 public:
  explicit DescriptorLink(std::vector<std::uint8_t> reply, bool ok) : reply_(std::move(reply)), ok_(ok) {}
  kelm::LinkStatus write(const std::uint8_t*, std::size_t, std::chrono::milliseconds) override {
    return kelm::LinkStatus::Failed;
  }
  kelm::LinkStatus read(std::uint8_t*, std::size_t, std::size_t* got, std::chrono::milliseconds) override {
    *got = 0;
    return kelm::LinkStatus::Failed;
  }
  bool string_descriptor(std::uint8_t index, std::uint16_t language, std::uint8_t* out,
                         std::size_t capacity, std::size_t* got) override {
    EXPECT_EQ(index, 3);
    EXPECT_EQ(language, 0x0409);
    *got = std::min(capacity, reply_.size());
    std::copy_n(reply_.begin(), *got, out);
    return ok_;
  }
  void cancel() override {}
  void resume() override {}

 private:
  std::vector<std::uint8_t> reply_;
  bool ok_;
};

class DescriptorBackend final : public kelm::DeviceBackend {
 public:
  DescriptorBackend(std::vector<std::uint8_t> reply, bool ok) : reply_(std::move(reply)), ok_(ok) {}
  std::vector<kelm::DeviceCandidate> enumerate() override { return {{"test:serial", "scripted"}}; }
  std::unique_ptr<kelm::DeviceLink> open(const kelm::DeviceCandidate&, const kelm::OpenLimits&,
                                         std::string*) override {
    return std::make_unique<DescriptorLink>(reply_, ok_);
  }

 private:
  std::vector<std::uint8_t> reply_;
  bool ok_;
};

// A descriptor: length byte, type 3, then the text as UTF-16LE with a marker high byte.
std::vector<std::uint8_t> descriptor(std::uint8_t length_byte, const std::string& text) {
  std::vector<std::uint8_t> d{length_byte, 3};
  for (char c : text) d.push_back(std::uint8_t(c)), d.push_back(0x4B);
  return d;
}

TEST(SerialText, TakesLowBytesOfTheAnnouncedUnitsThatArrived) {
  const std::string forty(40, 'S');
  struct Case {
    const char* what;
    std::vector<std::uint8_t> reply;
    bool ok;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", descriptor(2 + 2 * 6, "ABC123"), true, "ABC123"},
      {"length byte 2", descriptor(2, "ABC"), true, ""},
      {"length byte 1", descriptor(1, "ABC"), true, ""},
      {"length byte 0", descriptor(0, "ABC"), true, ""},
      {"odd length rounds down", descriptor(9, "ABCD"), true, "ABC"},
      {"announces more than arrived", descriptor(2 + 2 * 10, "AB"), true, "AB"},
      {"longer than the 80-byte buffer", descriptor(255, forty), true, std::string(39, 'S')},
      {"request failed", descriptor(14, "ABC123"), false, ""},
  };
  const auto dir = std::filesystem::temp_directory_path() / ("kelm-serial-" + std::to_string(::getpid()));
  ::setenv("KELM_LOCK_DIR", dir.c_str(), 1);
  for (const Case& c : cases) {
    kelm::BackendList backends;
    backends.push_back(std::make_unique<DescriptorBackend>(c.reply, c.ok));
    kelm::DeviceSession t(std::move(backends));
    int index = -1;
    ASSERT_EQ(t.open(&index), KELM_OK) << c.what;
    char text[40];
    std::fill(std::begin(text), std::end(text), '\x7F');
    t.serial_text(text);
    EXPECT_EQ(std::string(text), c.expected) << c.what;
  }
  ::unsetenv("KELM_LOCK_DIR");
  std::filesystem::remove_all(dir);
}

}  // namespace
