// kelm-simcam as a process, reached over its sockets the way the library reaches it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "camera_protocol.h"
#include "frame_stats.h"
#include "sim_cam.h"
#include "sim_wire.h"
#include "wire_client.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;
using simwire::Io;
using simwire::Status;
using Clock = std::chrono::steady_clock;

// Waits (bounded) until `pred` holds.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  // The predicate is checked before the deadline, so it always runs at least once, and a true
  // result on the last check still counts. With the default 5000 ms limit and 10 ms sleeps, that
  // is roughly 500 checks.
  const auto deadline = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Sends a bit command with value and both bytes zero, then returns the result byte of its reply. A
// reply too short to hold that byte gives 0xEE, which is not 0, so it cannot pass for an empty
// result in the callers' comparisons.
std::uint8_t bit_op(WireClient& c, std::uint32_t op) {
  auto r = c.command(op, 0, 0, 0, proto::kBitReplyLength);
  EXPECT_EQ(r.io, Io::Ok);
  EXPECT_EQ(r.data.size(), proto::kBitReplyLength);
  return r.data.size() > proto::kOffBitResult ? r.data[proto::kOffBitResult] : 0xEE;
}

// The second camera's serial is the given one with "-1" added, as checked below. The startup
// output names each camera's device.
TEST(SimCamServer, ServesFramesRegistersAndSerials) {
  SimCam sim({"--cameras", "2", "--serial", "LAB42", "--bandwidth", "unlimited"});
  EXPECT_NE(sim.startup_output().find("usbscan1"), std::string::npos);
  WireClient c0(sim.socket_path(0)), c1(sim.socket_path(1));
  ASSERT_TRUE(c0.connected());
  ASSERT_TRUE(c1.connected()) << "each camera has its own socket and holder";

  // A USB string descriptor is a length byte and a type byte followed by UTF-16LE units. The loop
  // keeps the low byte of each unit from offset 2, and `i + 1 < size` stops at the last complete
  // pair. Example: "LAB42" arrives as 12 bytes, so i = 2, 4, 6, 8, 10 gives five characters.
  auto serial = [](WireClient& c) {
    auto d = c.string_descriptor(proto::kSerialDescriptorIndex, proto::kLanguageEnUs, 80);
    std::string s;
    for (std::size_t i = 2; d && i + 1 < d->size(); i += 2) s += char((*d)[i]);
    return s;
  };
  EXPECT_EQ(serial(c0), "LAB42");
  EXPECT_EQ(serial(c1), "LAB42-1");
  // Index 0 with language 0 is the language table: length 4, type 3, then the single LANGID 0x0409
  // in little-endian order.
  auto langs = c0.string_descriptor(0, 0, 255);
  ASSERT_TRUE(langs);
  EXPECT_EQ(*langs, (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
  EXPECT_FALSE(c0.string_descriptor(42, proto::kLanguageEnUs)) << "unknown strings stall";
  // A limit of 4 keeps the 2-byte header plus only the first UTF-16 unit.
  auto cut = c0.string_descriptor(proto::kSerialDescriptorIndex, proto::kLanguageEnUs, 4);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 4u) << "the host's length limit holds";

  // The frame is a 640x480 window at offsets 100 and 200. Both the announced length and the data
  // are width times height, 307200 bytes, so one byte per pixel.
  auto f = c0.frame(WireClient::request(640, 480, 100, 200));
  ASSERT_EQ(f.io, Io::Ok);
  EXPECT_EQ(f.announced, 640u * 480u);
  EXPECT_EQ(f.data.size(), 640u * 480u);

  // The register reply echoes the written value. Reading kRegOffsetV then returns 200, the
  // offset_v of the frame request above, because the frame request itself set that register.
  auto w = c0.command(proto::kCmdRegister, 0xBEEF, 77, proto::kDirectionWrite);
  ASSERT_EQ(w.io, Io::Ok);
  EXPECT_EQ(w.data.size(), proto::kRegisterReplyLength);
  EXPECT_EQ(proto::get_u16(&w.data[proto::kOffReplyValue]), 0xBEEF);
  auto r = c0.command(proto::kCmdRegister, 0, proto::kRegOffsetV, proto::kDirectionRead);
  EXPECT_EQ(proto::get_u16(&r.data[proto::kOffReplyValue]), 200);

  // The state dump shows registers 112 to 115 holding the last frame request's offset_h, offset_v,
  // width and height. `rfind(..., 0) == 0` checks that the answer starts with "error:", both for
  // an unknown camera index and for an unknown command.
  auto state = sim.control("state 0");
  EXPECT_NE(state.find("reg112=100 reg113=200 reg114=640 reg115=480"), std::string::npos) << state;
  EXPECT_NE(state.find("client=1"), std::string::npos) << state;
  EXPECT_EQ(sim.control("state 5").rfind("error:", 0), 0u);
  EXPECT_EQ(sim.control("frobnicate 0").rfind("error:", 0), 0u);
}

TEST(SimCamServer, OneClientPerCameraUntilItGoesAway) {
  SimCam sim;
  {
    WireClient first(sim.socket_path(0));
    ASSERT_TRUE(first.connected());
    WireClient second(sim.socket_path(0));
    // The server answers a second connection to a held camera with a Busy hello, so the client
    // counts as not connected.
    EXPECT_EQ(second.hello(), Status::Busy);
    EXPECT_FALSE(second.connected());
  }
  // Closed by its owner: free again.
  EXPECT_TRUE(eventually([&] { return WireClient(sim.socket_path(0)).connected(); }));

  // Held by a process that is then killed: the kernel closes its socket, which frees the camera.
  int ready[2];
  // The pipe lets the parent wait until the child really holds the camera before it checks for
  // Busy.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  // The child is a forked copy that never returns from this block. It blocks in pause() until
  // SIGKILL, so it never runs the test's SimCam destructor or the gtest code after it.
  if (child == 0) {
    // The probe above may still be on its way out: wait for the camera to be free.
    std::unique_ptr<WireClient> holder;
    // The result of eventually is ignored here. The connected() check just below reports success
    // or failure to the parent as 'y' or 'n'.
    eventually([&] {
      holder = std::make_unique<WireClient>(sim.socket_path(0));
      return holder->connected();
    });
    char ok = holder->connected() ? 'y' : 'n';
    [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  // While the child holds its connection, a new client gets Busy.
  EXPECT_EQ(WireClient(sim.socket_path(0)).hello(), Status::Busy);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // After SIGKILL and waitpid, the kernel has closed the child's socket, so the camera frees up
  // without any orderly goodbye.
  EXPECT_TRUE(eventually([&] { return WireClient(sim.socket_path(0)).connected(); }));
}

TEST(SimCamServer, UnplugFailsEveryTransferAtOnceAndReplugServesAgain) {
  SimCam sim({"--bandwidth", "unlimited"});
  WireClient c(sim.socket_path(0));
  ASSERT_TRUE(c.connected());
  // Only a BulkIn request is outstanding here; no command was written, so no reply can satisfy it.
  std::uint32_t seq = c.request_in(64);  // a read in flight when the cable goes
  EXPECT_EQ(sim.control("unplug 0"), "ok");
  auto t0 = Clock::now();
  // The unplug must end the pending read with Closed well within 1 s, rather than leaving it to
  // run out its 3 s limit.
  EXPECT_EQ(c.await_in(seq, 3000ms).io, Io::Closed);
  EXPECT_LT(Clock::now() - t0, 1000ms);
  // Unplugging removes the camera's socket file, so a new client gets no hello at all. "replug"
  // recreates the socket and normal service resumes.
  EXPECT_FALSE(std::filesystem::exists(sim.socket_path(0)));
  EXPECT_FALSE(WireClient(sim.socket_path(0)).hello());
  EXPECT_NE(sim.control("state 0").find("plugged=0"), std::string::npos);

  EXPECT_EQ(sim.control("replug 0"), "ok");
  WireClient again(sim.socket_path(0));
  ASSERT_TRUE(again.connected());
  EXPECT_EQ(again.frame(WireClient::request(64, 64)).io, Io::Ok);
}

TEST(SimCamServer, BulkInWaitsForDataAndHonoursCancelAndReplacement) {
  SimCam sim({"--bandwidth", "unlimited"});
  WireClient c(sim.socket_path(0));
  ASSERT_TRUE(c.connected());
  // One poll packet is built once and reused. Each write of it queues one 64-byte reply.
  auto poll = WireClient::command_packet(proto::kBitPoll, 0, 0, 0);

  // A request made before the command is answered once the reply exists.
  std::uint32_t early = c.request_in(64);
  ASSERT_EQ(c.write(poll), Io::Ok);
  auto in = c.await_in(early, 2000ms);
  EXPECT_EQ(in.io, Io::Ok);
  EXPECT_EQ(in.data.size(), 64u);

  // Nothing queued: the request times out; the cancelled request does not swallow later replies.
  EXPECT_EQ(c.read(64, 200ms).io, Io::Timeout);
  ASSERT_EQ(c.write(poll), Io::Ok);
  EXPECT_EQ(c.read(64).data.size(), 64u);

  // A newer request replaces a pending one.
  std::uint32_t old_seq = c.request_in(64);
  std::uint32_t new_seq = c.request_in(64);
  ASSERT_NE(old_seq, new_seq);
  ASSERT_EQ(c.write(poll), Io::Ok);
  EXPECT_EQ(c.await_in(new_seq, 2000ms).io, Io::Ok);

  // A host buffer too small for the reply: cut, with Overflow.
  ASSERT_EQ(c.write(poll), Io::Ok);
  auto small = c.read(10);
  EXPECT_EQ(small.status, Status::Overflow);
  EXPECT_EQ(small.data.size(), 10u);
}

TEST(SimCamServer, InjectedFaultsHitTheNextExchangesOnly) {
  // --deterministic makes identical requests give identical data, so every later frame can be
  // compared byte for byte with `good`.
  SimCam sim({"--bandwidth", "unlimited", "--deterministic"});
  WireClient c(sim.socket_path(0));
  ASSERT_TRUE(c.connected());
  const auto req = WireClient::request(320, 240, 800, 600);
  const auto good = c.frame(req);
  ASSERT_EQ(good.io, Io::Ok);
  // Expected size of one window at one byte per pixel: 320 * 240 = 76800 bytes.
  const std::size_t image = 320 * 240;

  struct Case {
    const char* kind;
    std::function<void(WireClient&)> check;
  };
  const Case cases[] = {
      {"timeout",
       [&](WireClient& w) {
         // With a timeout fault, the frame command is never acknowledged, so write runs out its
         // 300 ms and cancels. No reply is queued either.
         EXPECT_EQ(w.write(WireClient::frame_packet(req), 300ms), Io::Timeout);
         EXPECT_EQ(w.read(64, 200ms).io, Io::Timeout) << "nothing was queued";
       }},
      {"drop",
       [&](WireClient& w) {
         // With a drop fault, the command is acknowledged, but no reply follows.
         EXPECT_EQ(w.write(WireClient::frame_packet(req)), Io::Ok);
         EXPECT_EQ(w.read(64, 300ms).io, Io::Timeout);
       }},
      {"truncate",
       [&](WireClient& w) {
         auto f = w.frame(req);
         ASSERT_EQ(f.io, Io::Ok);
         EXPECT_EQ(f.announced, image);
         EXPECT_LT(f.data.size(), image);
       }},
      {"oversize",
       [&](WireClient& w) {
         // The host buffer is exactly one window, but an oversize fault announces more. The data
         // therefore stops at 76800 bytes with Overflow.
         auto f = w.frame(req, image);  // the host's buffer holds exactly the window
         ASSERT_EQ(f.io, Io::Ok);
         EXPECT_GT(f.announced, image);
         EXPECT_EQ(f.data_status, Status::Overflow);
         EXPECT_EQ(f.data.size(), image);
       }},
      {"garbage",
       [&](WireClient& w) {
         auto f = w.frame(req);
         ASSERT_EQ(f.io, Io::Ok);
         // A garbage fault gives a reply that differs from the clean one. The data then follows
         // whatever length that reply announces.
         EXPECT_NE(f.reply, good.reply);
         EXPECT_EQ(f.data.size(), f.announced) << "as much data as the random length says";
       }},
  };
  // Each case arms a fault with count 1, runs its check, and then needs a clean frame identical to
  // `good`. That proves the fault ended after one exchange. SCOPED_TRACE labels any failure with
  // the fault's name.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    ASSERT_EQ(sim.control(std::string("fault 0 ") + k.kind + " 1"), "ok");
    k.check(c);
    auto after = c.frame(req);
    ASSERT_EQ(after.io, Io::Ok);
    EXPECT_EQ(after.data, good.data) << "only one exchange is hit";
  }

  // A count covers that many exchanges; register and bit replies are hit too.
  ASSERT_EQ(sim.control("fault 0 truncate 2"), "ok");
  auto a = c.command(proto::kCmdRegister, 0, proto::kRegWidth, proto::kDirectionRead);
  auto b = c.command(proto::kBitPoll, 0, 0, 0, proto::kBitReplyLength);
  auto d = c.command(proto::kBitPoll, 0, 0, 0, proto::kBitReplyLength);
  EXPECT_EQ(a.data.size(), proto::kRegisterReplyLength / 2);
  EXPECT_EQ(b.data.size(), proto::kBitReplyLength / 2);
  EXPECT_EQ(d.data.size(), proto::kBitReplyLength);
}

TEST(SimCamServer, CardCycleThroughBitOperations) {
  SimCam sim({"--bandwidth", "unlimited"});
  WireClient c(sim.socket_path(0));
  ASSERT_TRUE(c.connected());
  const auto req = WireClient::request(1024, 768, 512, 384);
  auto before = c.frame(req).data;

  // "card 0" answers with the running number of cards shown.
  EXPECT_EQ(sim.control("card 0"), "ok card 1");
  // Before arming, a poll reports no card even though one is shown. After arming, it reports
  // kCardPresent.
  EXPECT_EQ(bit_op(c, proto::kBitPoll), 0) << "not armed";
  EXPECT_EQ(bit_op(c, proto::kBitArm), 0);
  EXPECT_EQ(bit_op(c, proto::kBitPoll), proto::kCardPresent);
  auto with_card = c.frame(req).data;
  // The mean brightness of the whole frame must rise by more than 20 while the card is in view.
  EXPECT_GT(simtest::mean(with_card, with_card.size()), simtest::mean(before, before.size()) + 20)
      << "the white card fills the middle of the view";
  // Acknowledging clears the poll result and the card. The next frame equals the one taken before
  // the card.
  EXPECT_EQ(bit_op(c, proto::kBitAck), 0);
  EXPECT_EQ(bit_op(c, proto::kBitPoll), 0) << "acknowledged";
  EXPECT_EQ(c.frame(req).data, before);

  EXPECT_EQ(sim.control("card 0"), "ok card 2");
  // A second card is reported at once because detection is still armed. Ending detection clears
  // the poll, and the state dump shows it disarmed after two cards.
  EXPECT_EQ(bit_op(c, proto::kBitPoll), proto::kCardPresent) << "still armed";
  EXPECT_NE(c.frame(req).data, with_card) << "the card shows its number";
  EXPECT_EQ(bit_op(c, proto::kBitEnd), 0);
  EXPECT_EQ(bit_op(c, proto::kBitPoll), 0) << "detection ended";
  EXPECT_NE(sim.control("state 0").find("armed=0 card=1 cards=2"), std::string::npos);
}

TEST(SimCamServer, BulkDataIsPacedToTheBusBandwidth) {
  // This test needs the default bus pacing, so it does not pass "--bandwidth unlimited".
  SimCam sim;  // USB 2.0 default
  WireClient c(sim.socket_path(0));
  ASSERT_TRUE(c.connected());
  // Time each full-sensor transfer from the host's request to its last byte: the device forms
  // the frame while the bus carries it, so that is the bus time. Pacing never runs ahead of the
  // bus, but a loaded machine can run behind it: judge the best frame.
  std::size_t bytes = 0;
  Clock::duration spent{};
  double best = 0;
  for (int i = 0; i < 4; ++i) {
    // Each pass writes a full-sensor frame command and takes its 64-byte reply. It then times only
    // the data stage, reading the raw header and bytes from the socket so nothing but the transfer
    // falls inside the timing.
    ASSERT_EQ(c.write(WireClient::frame_packet(WireClient::request(2048, 1536))), Io::Ok);
    ASSERT_EQ(c.read(64).io, Io::Ok);
    auto t0 = Clock::now();
    std::uint32_t seq = c.request_in(proto::kMaxAnnouncedLength);
    simwire::Header h;
    ASSERT_EQ(simwire::read_header(c.fd(), &h, Clock::now() + 10s), Io::Ok);
    // The data must answer the request just made. A stale message would make the timing
    // meaningless.
    ASSERT_EQ(h.seq, seq);
    std::vector<std::uint8_t> data(h.length);
    ASSERT_EQ(simwire::read_exact(c.fd(), data.data(), data.size(), Clock::now() + 10s), Io::Ok);
    auto took = Clock::now() - t0;
    spent += took;
    bytes += data.size();
    // Bytes per second for this frame. At the expected 40e6 B/s, 3,145,728 bytes (2048x1536 at one
    // byte each) take about 79 ms.
    best = std::max(best, double(data.size()) / std::chrono::duration<double>(took).count());
  }
  EXPECT_NEAR(best, 40e6, 4e6);
  // The best frame must sit within 10% of 40e6 B/s. The average over all four frames may be slower
  // but must stay at or under 44e6 B/s.
  EXPECT_LE(double(bytes) / std::chrono::duration<double>(spent).count(), 44e6);
}

TEST(SimCamServer, RecordsOutPacketsOnRequest) {
  SimCam sim({"--bandwidth", "unlimited"});
  WireClient c(sim.socket_path(0));
  ASSERT_TRUE(c.connected());
  // Nothing is recorded until recording is turned on.
  EXPECT_EQ(sim.control("recorded 0"), "(none)");
  ASSERT_EQ(sim.control("record 0 on"), "ok");
  // Only the first light command falls between "on" and "off", so only its packet appears in the
  // dump. The second one still runs, as led=3 in the state shows.
  c.command(proto::kCmdLight, 7, proto::kLightRegister, 0xFF);
  ASSERT_EQ(sim.control("record 0 off"), "ok");
  c.command(proto::kCmdLight, 3, proto::kLightRegister, 0xFF);
  EXPECT_EQ(sim.control("recorded 0"),
            "2c 00 0e 00 19 00 00 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 00 00 00 00 ed 00 00 ff 00 00 00 00 00 00 00 00");
  EXPECT_NE(sim.control("state 0").find("led=3"), std::string::npos);
}

TEST(SimCamServer, StaleSocketsAreReplacedLiveOnesAreNot) {
  std::string dir;
  SimCam dead;
  dir = dead.dir();
  ::kill(dead.pid(), SIGKILL);  // leaves its socket files behind
  // The files stay behind, but nothing answers on them any more.
  ASSERT_TRUE(eventually([&] { return !WireClient(dead.socket_path(0)).hello(); }));
  ASSERT_TRUE(std::filesystem::exists(dead.socket_path(0)));

  // A second simulator in the same directory takes over the stale files.
  std::string out;
  // Runs the binary's ctl subcommand against this directory, capturing stdout and stderr together.
  // It returns the exit status, or -1 when popen fails.
  auto ctl = [&](const std::string& args) {
    std::string cmd = SimCam::binary_path() + " ctl --dir " + dir + " " + args + " 2>&1";
    out.clear();
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    return p ? WEXITSTATUS(::pclose(p)) : -1;
  };
  pid_t second = 0;
  {
    std::string bin = SimCam::binary_path();
    second = ::fork();
    // This simulator runs without --exit-with-parent, so the test stops it itself with SIGTERM
    // below. Its stdout is sent to /dev/null, and exit code 127 marks a failed exec.
    if (second == 0) {
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::execl(bin.c_str(), bin.c_str(), "--dir", dir.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // The new simulator takes over the stale socket files, which is why the old socket path answers
  // again.
  ASSERT_TRUE(eventually([&] { return WireClient(dead.socket_path(0)).connected(); }, 10s));
  EXPECT_EQ(ctl("state 0"), 0);
  EXPECT_NE(out.find("focus=0"), std::string::npos) << out;
  // An unknown fault kind makes ctl exit with status 1.
  EXPECT_EQ(ctl("fault 0 nonsense 1"), 1);

  // A third one refuses to take sockets that still answer.
  pid_t third = ::fork();
  // The third simulator finds the sockets alive and must exit with status 1 without taking them
  // over. Its stderr is discarded.
  if (third == 0) {
    std::string bin = SimCam::binary_path();
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    ::execl(bin.c_str(), bin.c_str(), "--dir", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(third, &status, 0), third);
  EXPECT_EQ(WEXITSTATUS(status), 1);

  // SIGTERM: the sockets go with the process.
  ::kill(second, SIGTERM);
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(dead.socket_path(0)));
  EXPECT_FALSE(std::filesystem::exists(simwire::control_socket_path(dir)));
}

}  // namespace
}  // namespace kelm::test
