// The transport suite over the libusb backend: DeviceSession with only real-camera support,
// reaching two cameras that umockdev emulates and the device model answers.
#include <stdexcept>

#include "backends.h"
#include "transport_suite.h"
#include "usb_testbed.h"

namespace kelm::test {
namespace {

// Two emulated cameras sit on bus 1 at ports 2 and 3, with model indices 0 and 1 and serials
// USBCAM-0 and USBCAM-1. Camera numbers passed to the overrides are indices into cameras_,
// bounds-checked by at().
class LibusbRig final : public TransportRig {
 public:
  // Lock and config places and the named abcd:1234 come from the test program's environment
  // (usb_test_main.cpp).
  LibusbRig() {
    for (int i = 0; i < 2; ++i) {
      sim::ModelConfig config;
      config.index = i;
      config.serial = "USBCAM-" + std::to_string(i);
      cameras_.push_back(std::make_unique<usbtest::EmulatedCamera>(
          bed_, 1, std::to_string(i + 2), 0xabcd, 0x1234, config));
    }
  }

  // Each call builds a fresh libusb backend and a session that owns it. It throws instead of
  // handing the session a null backend.
  std::unique_ptr<DeviceSession> make_transport() override {
    BackendList backends;
    backends.push_back(make_libusb_backend());
    if (!backends.back()) throw std::runtime_error("libusb cannot be initialised");
    return std::make_unique<DeviceSession>(std::move(backends));
  }

  std::string serial(int camera) override { return "USBCAM-" + std::to_string(camera); }
  void record(int camera, bool on) override { model(camera).set_recording(on); }
  std::vector<std::vector<std::uint8_t>> recorded(int camera) override {
    return model(camera).recorded();
  }
  void inject_fault(int camera, RigFault kind, int exchanges) override {
    // Indexed by int(kind), so entry i is the model fault used for RigFault value i. Only values 0
    // to 3 have an entry.
    static constexpr sim::Fault kFaults[] = {sim::Fault::Timeout, sim::Fault::Drop,
                                             sim::Fault::Truncate, sim::Fault::Oversize};
    model(camera).inject_fault(kFaults[int(kind)], exchanges);
  }
  void trigger_card(int camera) override { model(camera).trigger_card(); }
  int focus_position(int camera) override { return model(camera).focus_position(); }
  int led_level(int camera) override { return model(camera).led_level(); }
  std::uint16_t register_value(int camera, std::uint8_t reg) override {
    return model(camera).register_value(reg);
  }
  void unplug(int camera) override { cameras_.at(std::size_t(camera))->unplug(); }
  void replug(int camera) override { cameras_.at(std::size_t(camera))->replug(); }

 private:
  sim::DeviceModel& model(int camera) { return cameras_.at(std::size_t(camera))->model(); }

  // Declared before cameras_, so every camera detaches from the testbed before the testbed is
  // destroyed.
  usbtest::UsbTestbed bed_;
  std::vector<std::unique_ptr<usbtest::EmulatedCamera>> cameras_;
};

INSTANTIATE_TEST_SUITE_P(Libusb, TransportSuite,
                         ::testing::Values(RigParam{"libusb", [] { return std::make_unique<LibusbRig>(); }}),
                         [](const auto& tc) { return tc.param.name; });

}  // namespace
}  // namespace kelm::test
