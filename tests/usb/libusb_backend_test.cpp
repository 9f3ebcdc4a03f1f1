// The libusb backend end to end: libusb enumerates and drives devices that umockdev emulates
// below it, answered by the simulated camera's device model.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "backends.h"
#include "camera_protocol.h"
#include "usb_testbed.h"

namespace kelm::usbtest {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The same pair usb_test_main.cpp puts in KELM_USB_IDS, so a device added with these ids is listed
// without further setup.
constexpr std::uint16_t kVendor = 0xabcd;
constexpr std::uint16_t kProduct = 0x1234;

// Builds a register read command: body length, header tag, register command, register number and
// read direction at their protocol offsets. Every other byte stays zero from the value-initialised
// array. The device answers with kRegisterReplyLength bytes carrying the value at kOffReplyValue.
std::array<std::uint8_t, proto::kShortPacketLength> register_read_packet(std::uint8_t reg) {
  std::array<std::uint8_t, proto::kShortPacketLength> p{};
  proto::put_u16(&p[proto::kOffBodyLength], proto::kBodyLength);
  p[proto::kOffTag] = proto::kHeaderTag;
  proto::put_u32(&p[proto::kOffCommand], proto::kCmdRegister);
  p[proto::kOffRegister] = reg;
  p[proto::kOffDirection] = proto::kDirectionRead;
  return p;
}

// Builds a frame command for a width by height window with fixed settings: exposure written as 50
// + 20 = 70, all three gain bytes 44, and the colour offsets flag. Offsets and any field not set
// here stay zero.
std::array<std::uint8_t, proto::kFramePacketLength> frame_packet(std::uint32_t width,
                                                                 std::uint32_t height) {
  std::array<std::uint8_t, proto::kFramePacketLength> p{};
  proto::put_u16(&p[proto::kOffBodyLength], proto::kBodyLength);
  p[proto::kOffTag] = proto::kHeaderTag;
  proto::put_u32(&p[proto::kOffCommand], proto::kCmdFrame);
  proto::put_u32(&p[proto::kOffHeight], height);
  proto::put_u32(&p[proto::kOffWidth], width);
  proto::put_u32(&p[proto::kOffExposure], 50 + 20);
  p[proto::kOffGain] = p[proto::kOffGain + 1] = p[proto::kOffGain + 2] = 44;
  p[proto::kOffInternalUser] = proto::kInternalColourOffsets;
  return p;
}

// Waits (bounded) until `done` holds; for handing over between threads, never for timing.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 10s) {
  // Polls every 2 ms. Returns true as soon as done holds, including on the first check, and false
  // once the clock has passed end with done still false.
  auto end = clock_type::now() + limit;
  while (!done()) {
    if (clock_type::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Each test builds its own emulated bus in bed_. backend_ is declared after bed_, so it is
// destroyed before the testbed; links held as locals in a test body go before both.
class LibusbBackendTest : public ::testing::Test {
 protected:
  // The test program gives each process its own config folder and names abcd:1234 (see
  // usb_test_main.cpp); a test that names others or writes the folder puts them back.
  void TearDown() override {
    // Restores the default names and removes any usb-ids file, because the file's entries add to
    // the variable's and would leak into the next test in this process.
    set_ids("abcd:1234");
    fs::remove_all(config_home_ / "kelm");
  }
  // Overwrites the variable in place (empty for "nothing named"), never adds or removes one:
  // see usb_test_main.cpp for why.
  static void set_ids(const char* ids) { setenv("KELM_USB_IDS", ids ? ids : "", 1); }
  // Keeps the order enumerate() reports, which the listing test expects to be bus order, then port
  // order.
  static std::vector<std::string> identities(DeviceBackend& b) {
    std::vector<std::string> out;
    for (auto& c : b.enumerate()) out.push_back(c.identity);
    return out;
  }
  // The only camera of a fresh backend, opened.
  std::unique_ptr<DeviceLink> open_camera() {
    backend_ = make_libusb_backend();
    if (!backend_) return nullptr;
    auto c = backend_->enumerate();
    if (c.size() != 1) return nullptr;
    std::string why;
    auto link = backend_->open(c[0], &why);
    EXPECT_TRUE(link) << why;
    return link;
  }
  // One register read through the link; the device's register value, or -1.
  static int read_register(DeviceLink& link, std::uint8_t reg) {
    auto p = register_read_packet(reg);
    if (link.write(p.data(), p.size(), 1000ms) != LinkStatus::Ok) return -1;
    std::array<std::uint8_t, proto::kRegisterReplyLength> reply{};
    std::size_t got = 0;
    if (link.read(reply.data(), reply.size(), &got, 1000ms) != LinkStatus::Ok) return -1;
    if (got != reply.size()) return -1;
    return proto::get_u16(&reply[proto::kOffReplyValue]);
  }

  // usb_test_main.cpp sets XDG_CONFIG_HOME to the per-process scratch folder before any test runs.
  // This fixture relies on that, and tests may write below it.
  const fs::path config_home_ = std::getenv("XDG_CONFIG_HOME");
  UsbTestbed bed_;
  std::unique_ptr<DeviceBackend> backend_;
};

// Devices are added in the order 1-3, 2-1, 1-2, yet the expected list is sorted by bus, then port.
// 1-4 is left out because its ids are not named. 1-5 is left out because it lacks a bulk pair,
// though its ids are named.
TEST_F(LibusbBackendTest, ListsOnlyNamedDevicesWithABulkPairInBusAndPortOrder) {
  bed_.add_device(1, "3", {kVendor, kProduct});
  bed_.add_device(2, "1", {kVendor, 0x5678});
  bed_.add_device(1, "2", {kVendor, kProduct});
  bed_.add_device(1, "4", {0x0fce, 0x0193});  // a phone speaking PTP: same class, not named
  bed_.add_device(1, "5", {kVendor, 0x9999, 6, /*bulk_pair=*/false});
  auto backend = make_libusb_backend();
  ASSERT_TRUE(backend);

  // Three ids, separated with and without a space; identities take the form usb-<bus>-<port>.
  set_ids("abcd:1234, abcd:5678,abcd:9999");
  auto all = backend->enumerate();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].identity, "usb-1-2");
  EXPECT_EQ(all[1].identity, "usb-1-3");
  EXPECT_EQ(all[2].identity, "usb-2-1");
  EXPECT_NE(all[2].description.find("abcd:5678"), std::string::npos) << all[2].description;
  EXPECT_NE(all[2].description.find("bus 2 port 1"), std::string::npos) << all[2].description;

  set_ids(nullptr);  // nothing named: no device at all, whatever its class
  EXPECT_TRUE(backend->enumerate().empty());

  // The config file is read on each enumerate and skips # comment lines. With the variable empty,
  // only the file's abcd:5678 is listed.
  fs::create_directories(config_home_ / "kelm");
  std::ofstream(config_home_ / "kelm" / "usb-ids") << "# lab camera\nabcd:5678\n";
  EXPECT_EQ(identities(*backend), std::vector<std::string>{"usb-2-1"});
  set_ids("abcd:1234");  // the variable and the file add up
  EXPECT_EQ(identities(*backend), (std::vector<std::string>{"usb-1-2", "usb-1-3", "usb-2-1"}));
}

// The emulated device gives its interface to one usbfs client at a time. Once the first backend
// holds it, any further open fails with the same reason until that link is dropped.
TEST_F(LibusbBackendTest, OpenClaimsTheCameraExclusively) {
  EmulatedCamera camera(bed_, 1, "2", kVendor, kProduct);
  auto first = make_libusb_backend();
  auto second = make_libusb_backend();
  ASSERT_TRUE(first && second);
  auto candidates = first->enumerate();
  ASSERT_EQ(candidates.size(), 1u);

  std::string why;
  auto held = first->open(candidates[0], &why);
  ASSERT_TRUE(held) << why;
  // A register read through the held link shows it carries traffic, not just a claim.
  EXPECT_EQ(read_register(*held, proto::kRegWidth), camera.model().register_value(proto::kRegWidth));

  why.clear();
  EXPECT_FALSE(second->open(candidates[0], &why));
  EXPECT_EQ(why, "held by another program");
  why.clear();
  // Even the backend that already holds the camera cannot open it a second time.
  EXPECT_FALSE(first->open(candidates[0], &why));
  EXPECT_EQ(why, "held by another program");

  held.reset();  // releases the interface
  auto now_free = second->open(candidates[0], &why);
  ASSERT_TRUE(now_free) << why;
  EXPECT_GE(read_register(*now_free, proto::kRegHeight), 0);

  why.clear();
  // A candidate whose bus and port exist nowhere on the testbed fails with a reason mentioning
  // "gone".
  EXPECT_FALSE(first->open({"usb-9-9", "libusb abcd:1234 bus 9 port 9"}, &why));
  EXPECT_NE(why.find("gone"), std::string::npos) << why;
}

TEST_F(LibusbBackendTest, CarriesCommandsRepliesAndFrameDataThroughTheModel) {
  EmulatedCamera camera(bed_, 1, "2", kVendor, kProduct);
  // Recording makes the model log every bulk OUT packet it accepts, so the final check can compare
  // them with what was written.
  camera.model().set_recording(true);
  auto link = open_camera();
  ASSERT_TRUE(link);

  auto reg = register_read_packet(proto::kRegWidth);
  ASSERT_EQ(link->write(reg.data(), reg.size(), 1000ms), LinkStatus::Ok);
  std::array<std::uint8_t, proto::kRegisterReplyLength> reply{};
  std::size_t got = 0;
  ASSERT_EQ(link->read(reply.data(), reply.size(), &got, 1000ms), LinkStatus::Ok);
  EXPECT_EQ(got, reply.size());
  EXPECT_EQ(proto::get_u16(&reply[proto::kOffReplyValue]),
            camera.model().register_value(proto::kRegWidth));

  constexpr std::uint32_t kW = proto::kSensorWidth, kH = proto::kSensorHeight;  // one 3 MiB transfer
  auto frame = frame_packet(kW, kH);
  ASSERT_EQ(link->write(frame.data(), frame.size(), 1000ms), LinkStatus::Ok);
  std::array<std::uint8_t, proto::kFrameReplyLength> frame_reply{};
  ASSERT_EQ(link->read(frame_reply.data(), frame_reply.size(), &got, 1000ms), LinkStatus::Ok);
  EXPECT_EQ(got, frame_reply.size());
  // The announced length comes from the first two reply bytes, decoded by decode_frame_length. It
  // must equal width times height, so one byte per pixel.
  const std::uint32_t announced = proto::decode_frame_length(proto::get_u16(frame_reply.data()));
  ASSERT_EQ(announced, kW * kH);
  std::vector<std::uint8_t> data(announced);
  ASSERT_EQ(link->read(data.data(), data.size(), &got, 2000ms), LinkStatus::Ok);
  EXPECT_EQ(got, data.size());
  // Unequal minimum and maximum rule out a buffer that is all zeros or otherwise flat.
  auto [lo, hi] = std::minmax_element(data.begin(), data.end());
  EXPECT_LT(*lo, *hi) << "the chart has contrast";

  // The device saw exactly the packets written, byte for byte.
  auto seen = camera.model().recorded();
  // Exactly two entries show that enumerating, opening and claiming sent no bulk OUT packet of
  // their own.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::vector<std::uint8_t>(reg.begin(), reg.end()));
  EXPECT_EQ(seen[1], std::vector<std::uint8_t>(frame.begin(), frame.end()));
}

TEST_F(LibusbBackendTest, ReadsTheSerialStringDescriptor) {
  sim::ModelConfig config;
  config.serial = "CAM-TEST-42";
  EmulatedCamera camera(bed_, 1, "2", kVendor, kProduct, config);
  auto link = open_camera();
  ASSERT_TRUE(link);

  std::array<std::uint8_t, proto::kSerialDescriptorBuffer> raw{};
  std::size_t got = 0;
  ASSERT_TRUE(link->string_descriptor(proto::kSerialDescriptorIndex, proto::kLanguageEnUs,
                                      raw.data(), raw.size(), &got));
  auto want = camera.model().string_descriptor(proto::kSerialDescriptorIndex, proto::kLanguageEnUs);
  // The result may be cut to the buffer size when the model's descriptor is longer.
  ASSERT_EQ(got, std::min(want.size(), raw.size()));
  EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + got, want.begin()));
  std::string text;
  // A string descriptor is a length byte, a type byte, then UTF-16LE code units. Taking the low
  // byte of each unit from offset 2 recovers ASCII, e.g. 'C',0,'A',0 gives "CA".
  for (std::size_t i = 2; i + 1 < got; i += 2) text += char(raw[i]);
  EXPECT_EQ(text, "CAM-TEST-42");
}

// One injected fault and which operation it is expected to hang.
struct TimeoutCase {
  const char* name;
  sim::Fault fault;
  bool write_times_out;  // else the write goes through and the reply never comes
};

class LibusbTimeout : public LibusbBackendTest, public ::testing::WithParamInterface<TimeoutCase> {};

// One exchange is faulted. The timed step is the write when the command is refused, and otherwise
// the read that follows a successful write.
TEST_P(LibusbTimeout, EndsAtTheLimitCancelsTheTransferAndLeavesTheLinkUsable) {
  EmulatedCamera camera(bed_, 1, "2", kVendor, kProduct);
  auto link = open_camera();
  ASSERT_TRUE(link);
  camera.model().inject_fault(GetParam().fault, 1);

  auto p = register_read_packet(proto::kRegWidth);
  auto start = clock_type::now();
  LinkStatus s = link->write(p.data(), p.size(), 300ms);
  if (!GetParam().write_times_out) {
    ASSERT_EQ(s, LinkStatus::Ok);
    std::array<std::uint8_t, proto::kRegisterReplyLength> reply{};
    // Starting at 99 lets the check below show that a timed-out read resets the count.
    std::size_t got = 99;
    start = clock_type::now();
    s = link->read(reply.data(), reply.size(), &got, 300ms);
    EXPECT_EQ(got, 0u);
  }
  auto took = clock_type::now() - start;
  EXPECT_EQ(s, LinkStatus::Timeout);
  // 290 ms leaves slack for clock granularity. The 10 s bound only rejects a hang, never a slow
  // machine.
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 10s);
  // One discard: the URB that timed out, taken back through DISCARDURB.
  EXPECT_EQ(camera.discarded_urbs(), 1) << "the transfer was taken back from the device";

  // The fault covered one exchange only, so an ordinary read on the same link now succeeds.
  EXPECT_EQ(read_register(*link, proto::kRegWidth), camera.model().register_value(proto::kRegWidth));
}

INSTANTIATE_TEST_SUITE_P(Faults, LibusbTimeout,
                         ::testing::Values(TimeoutCase{"ReplyDropped", sim::Fault::Drop, false},
                                           TimeoutCase{"CommandRefused", sim::Fault::Timeout, true}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LibusbBackendTest, CancelFromAnotherThreadAbortsTheReadPromptlyUntilResume) {
  EmulatedCamera camera(bed_, 1, "2", kVendor, kProduct);
  camera.model().set_recording(true);
  auto link = open_camera();
  ASSERT_TRUE(link);

  std::array<std::uint8_t, 64> buf{};
  std::size_t got = 0;
  auto start = clock_type::now();
  auto reading = std::async(std::launch::async, [&] {
    return link->read(buf.data(), buf.size(), &got, 60s);  // nothing will come
  });
  // Waits until the read's URB is queued in the emulated device, so cancel() meets a transfer in
  // flight instead of racing its submission.
  ASSERT_TRUE(eventually([&] { return camera.pending_in() == 1; }));
  link->cancel();
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reading.get(), LinkStatus::Cancelled);
  // Well under the read's 60 s limit: the read ended because of cancel(), not its timeout.
  EXPECT_LT(clock_type::now() - start, 20s);
  EXPECT_EQ(camera.discarded_urbs(), 1);

  // Until resume(), nothing reaches the device.
  auto p = register_read_packet(proto::kRegWidth);
  // After cancel(), the write, the read and the string descriptor request are all refused at the
  // link. The empty recording proves no packet got through.
  EXPECT_EQ(link->write(p.data(), p.size(), 1000ms), LinkStatus::Cancelled);
  EXPECT_EQ(link->read(buf.data(), buf.size(), &got, 1000ms), LinkStatus::Cancelled);
  EXPECT_FALSE(link->string_descriptor(3, proto::kLanguageEnUs, buf.data(), buf.size(), &got));
  EXPECT_TRUE(camera.model().recorded().empty());

  link->resume();
  EXPECT_EQ(read_register(*link, proto::kRegWidth), camera.model().register_value(proto::kRegWidth));
}

TEST_F(LibusbBackendTest, OverflowNeverWritesPastTheDestination) {
  EmulatedCamera camera(bed_, 1, "2", kVendor, kProduct);
  auto link = open_camera();
  ASSERT_TRUE(link);
  constexpr std::uint8_t kGuard = 0xA5;

  // A 128-byte reply into 16 bytes.
  auto reg = register_read_packet(proto::kRegWidth);
  ASSERT_EQ(link->write(reg.data(), reg.size(), 1000ms), LinkStatus::Ok);
  // 16 bytes are offered and 64 guard bytes follow them. Any byte written past 16 would change a
  // guard.
  std::vector<std::uint8_t> small(16 + 64, kGuard);
  std::size_t got = 0;
  EXPECT_EQ(link->read(small.data(), 16, &got, 1000ms), LinkStatus::Overflow);
  EXPECT_LE(got, 16u);
  EXPECT_TRUE(std::all_of(small.begin() + 16, small.end(), [](auto b) { return b == kGuard; }));

  // Frame data beyond the requested window.
  constexpr std::uint32_t kW = 64, kH = 48;
  // The next frame exchange announces and sends more data than the 64 by 48 window asked for.
  camera.model().inject_fault(sim::Fault::Oversize, 1);
  auto frame = frame_packet(kW, kH);
  ASSERT_EQ(link->write(frame.data(), frame.size(), 1000ms), LinkStatus::Ok);
  std::array<std::uint8_t, proto::kFrameReplyLength> reply{};
  ASSERT_EQ(link->read(reply.data(), reply.size(), &got, 1000ms), LinkStatus::Ok);
  EXPECT_GT(proto::decode_frame_length(proto::get_u16(reply.data())), kW * kH);
  // 4096 guard bytes past the 3072 that were offered (64 * 48).
  std::vector<std::uint8_t> data(kW * kH + 4096, kGuard);
  EXPECT_EQ(link->read(data.data(), kW * kH, &got, 2000ms), LinkStatus::Overflow);
  EXPECT_LE(got, kW * kH);
  EXPECT_TRUE(std::all_of(data.begin() + kW * kH, data.end(), [](auto b) { return b == kGuard; }));
}

TEST_F(LibusbBackendTest, UnplugEndsTheTransferInFlightAndEveryLaterOneAsGone) {
  EmulatedCamera camera(bed_, 1, "2", kVendor, kProduct);
  auto link = open_camera();
  ASSERT_TRUE(link);

  std::array<std::uint8_t, 64> buf{};
  std::size_t got = 0;
  auto reading = std::async(std::launch::async, [&] {
    return link->read(buf.data(), buf.size(), &got, 60s);
  });
  // The read must be queued before the unplug, so that it is the transfer in flight that unplug
  // ends.
  ASSERT_TRUE(eventually([&] { return camera.pending_in() == 1; }));
  // Unplug completes every queued URB with ENODEV, which the link reports as Gone.
  camera.unplug();
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reading.get(), LinkStatus::Gone);

  auto p = register_read_packet(proto::kRegWidth);
  // The emulated device answers every later ioctl other than reaping with ENODEV, so each later
  // transfer is also Gone.
  EXPECT_EQ(link->write(p.data(), p.size(), 1000ms), LinkStatus::Gone);
}

}  // namespace
}  // namespace kelm::usbtest
