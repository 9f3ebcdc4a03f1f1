// The transport suite over simulated cameras on Unix sockets (kelm-simcam).
#include <sstream>
#include <stdexcept>

#include "backends.h"
#include "sim_cam.h"
#include "transport_suite.h"

namespace kelm::test {
namespace {

// Answers each TransportRig hook by sending a text command to the simulator's control channel and
// parsing its reply.
class SocketRig final : public TransportRig {
 public:
  // The simulator is started with two cameras, so camera indexes 0 and 1 are available to the
  // suite.
  SocketRig() : sim_({"--cameras", "2"}) {}

  // Every transport gets a single backend that talks to the simulator's socket directory, so only
  // simulated cameras can be found.
  std::unique_ptr<DeviceSession> make_transport() override {
    BackendList backends;
    backends.push_back(make_socket_backend(sim_.dir()));
    return std::make_unique<DeviceSession>(std::move(backends));
  }

  std::string serial(int camera) override { return state(camera, "serial"); }
  void record(int camera, bool on) override { ok(cmd("record", camera, on ? "on" : "off")); }

  // The dump is either "(none)" or one packet per line, written as blank-separated hex bytes.
  std::vector<std::vector<std::uint8_t>> recorded(int camera) override {
    std::vector<std::vector<std::uint8_t>> packets;
    const std::string dump = sim_.control("recorded " + std::to_string(camera));
    if (dump == "(none)") return packets;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream bytes(line);
      std::vector<std::uint8_t> p;
      // std::hex stays set on the stream, so every token is read as hex into an unsigned and then
      // narrowed to one byte, for example "ff" gives 255.
      for (unsigned b; bytes >> std::hex >> b;) p.push_back(std::uint8_t(b));
      packets.push_back(std::move(p));
    }
    return packets;
  }

  void inject_fault(int camera, RigFault kind, int exchanges) override {
    // The names are indexed by the RigFault value, so their order must match the enumerators:
    // timeout 0, drop 1, truncate 2, oversize 3.
    static const char* const kNames[] = {"timeout", "drop", "truncate", "oversize"};
    ok(cmd("fault", camera, std::string(kNames[int(kind)]) + " " + std::to_string(exchanges)));
  }
  // Unlike the other commands, the simulator's answer to a card trigger is not checked.
  void trigger_card(int camera) override { sim_.control(cmd("card", camera)); }
  int focus_position(int camera) override { return std::stoi(state(camera, "focus")); }
  int led_level(int camera) override { return std::stoi(state(camera, "led")); }
  std::uint16_t register_value(int camera, std::uint8_t reg) override {
    // The key is "reg" followed by the decimal register number, for example "reg112", and the
    // value is narrowed to 16 bits.
    return std::uint16_t(std::stoi(state(camera, "reg" + std::to_string(reg))));
  }
  void unplug(int camera) override { ok(cmd("unplug", camera)); }
  void replug(int camera) override { ok(cmd("replug", camera)); }

 private:
  // cmd("fault", 1, "drop 3") gives "fault 1 drop 3", and an empty rest adds no trailing blank.
  static std::string cmd(const char* name, int camera, const std::string& rest = "") {
    return std::string(name) + " " + std::to_string(camera) + (rest.empty() ? "" : " " + rest);
  }
  // Any answer other than "ok" throws with the command and the answer, which fails the running
  // test.
  void ok(const std::string& command) {
    const std::string answer = sim_.control(command);
    if (answer != "ok") throw std::runtime_error(command + ": " + answer);
  }
  // One value of the "state" line: key=value pairs separated by blanks.
  std::string state(int camera, const std::string& key) {
    std::istringstream words(sim_.control("state " + std::to_string(camera)));
    for (std::string w; words >> w;)
      if (w.compare(0, key.size() + 1, key + "=") == 0) return w.substr(key.size() + 1);
    throw std::runtime_error("no " + key + " in the camera state");
  }

  // The simulator lives as long as the rig, so its directory stays valid for every transport the
  // rig makes.
  SimCam sim_;
};

// The test name suffix is taken from the RigParam name, so these instances appear as "socket".
INSTANTIATE_TEST_SUITE_P(Socket, TransportSuite,
                         ::testing::Values(RigParam{"socket", [] { return std::make_unique<SocketRig>(); }}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace kelm::test
