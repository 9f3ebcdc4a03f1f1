// Frame replies whose announced length is not Width x Height, from a scripted device (the
// simulator always announces the frame's own size). A reply larger than the frame but within the
// view's 6 MiB raw buffer is taken as described: the frame is its first Width x Height bytes. It
// is neither failed nor answered with a reopen, on demand or in the view. A reply shorter than
// the frame, or larger than 6 MiB, is a failed transfer that never writes past the buffer.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera_protocol.h"
#include "device_session.h"
#include "frame_pipeline.h"
#include "stream_settings.h"

namespace kelm {
namespace {

using namespace std::chrono_literals;
namespace P = proto;

// Tests how DeviceSession::frame_command and FramePipeline treat frame replies whose announced
// length is frame size plus a scripted `extra`. ScriptedLink runs a small state machine. A frame
// command write moves it from Idle to Reply. The next read returns a reply header announcing the
// length. The read after that returns the frame_byte pattern, followed by kPadByte, up to the
// reader's capacity. ScriptedBackend offers one candidate and counts each open. The FrameReply
// fixture opens a session over that backend. Its tests check guard bytes after the destination,
// the frame contents, that an oversize request is never sent, and that the view streams padded
// replies on a single open.
std::uint8_t frame_byte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 3); }
// Fills announced bytes past Width x Height in the data read.
constexpr std::uint8_t kPadByte = 0xEE;

// A camera that answers every frame command with Width x Height + `extra` announced bytes: the
// frame's samples, then padding. Opens and frame commands are counted.
struct Script {
  std::int64_t extra = 0;
  std::atomic<int> opens{0};
  std::atomic<int> frames{0};
};

class ScriptedLink final : public DeviceLink {
 public:
  explicit ScriptedLink(Script& script) : script_(script) {}

  LinkStatus write(const std::uint8_t* data, std::size_t n, std::chrono::milliseconds) override {
    if (cancelled_) return LinkStatus::Cancelled;
    // Only a write of exactly the frame packet length carrying the frame command starts a reply;
    // any other write returns Ok and changes nothing. For 640 x 480 with extra 4096, frame_ is
    // 307,200 and announced_ is 311,296.
    if (n == P::kFramePacketLength && P::get_u32(data + P::kOffCommand) == P::kCmdFrame) {
      const std::uint64_t frame =
          std::uint64_t(P::get_u32(data + P::kOffWidth)) * P::get_u32(data + P::kOffHeight);
      frame_ = frame;
      // extra may be negative. The "no data at all" case uses -kFrame, so 0 bytes are announced.
      announced_ = std::uint64_t(std::int64_t(frame) + script_.extra);
      state_ = State::Reply;
      ++script_.frames;
    }
    return LinkStatus::Ok;
  }

  LinkStatus read(std::uint8_t* dst, std::size_t capacity, std::size_t* got,
                  std::chrono::milliseconds) override {
    *got = 0;
    if (cancelled_) return LinkStatus::Cancelled;
    if (state_ == State::Reply) {
      state_ = State::Data;
      // The header is zeroed up to the reply length, then its first u16 carries the encoded
      // announced length.
      const std::size_t n = std::min(capacity, P::kFrameReplyLength);
      std::fill_n(dst, n, 0);
      P::put_u16(dst, P::encode_frame_length(std::uint32_t(announced_)));
      *got = n;
      return LinkStatus::Ok;
    }
    if (state_ == State::Data) {
      state_ = State::Idle;
      // At most capacity bytes are written. If more were announced, the read reports Overflow. For
      // example, "more than 6 MiB" into a kFrame buffer writes kFrame bytes and returns Overflow.
      const std::size_t n = std::min<std::uint64_t>(capacity, announced_);
      for (std::size_t i = 0; i < n; ++i) dst[i] = i < frame_ ? frame_byte(i) : kPadByte;
      *got = n;
      return n < announced_ ? LinkStatus::Overflow : LinkStatus::Ok;
    }
    // A read with no reply under way, or after the data read, times out.
    return LinkStatus::Timeout;
  }

  bool string_descriptor(std::uint8_t, std::uint16_t, std::uint8_t*, std::size_t,
                         std::size_t* got) override {
    *got = 0;
    return false;
  }
  // Once cancelled, both write and read return Cancelled until resume() clears the flag.
  void cancel() override { cancelled_ = true; }
  void resume() override { cancelled_ = false; }

 private:
  enum class State { Idle, Reply, Data };
  Script& script_;
  State state_ = State::Idle;
  std::uint64_t frame_ = 0;
  std::uint64_t announced_ = 0;
  std::atomic<bool> cancelled_{false};
};

class ScriptedBackend final : public DeviceBackend {
 public:
  explicit ScriptedBackend(Script& script) : script_(script) {}
  std::vector<DeviceCandidate> enumerate() override { return {{"test:padded", "scripted"}}; }
  std::unique_ptr<DeviceLink> open(const DeviceCandidate&, const OpenLimits&, std::string*) override {
    ++script_.opens;
    return std::make_unique<ScriptedLink>(script_);
  }

 private:
  Script& script_;
};

class FrameReply : public ::testing::Test {
 protected:
  // Points KELM_LOCK_DIR at a directory named after this process; the destructor unsets the
  // variable and removes the directory.
  FrameReply() { ::setenv("KELM_LOCK_DIR", dir_.c_str(), 1); }
  ~FrameReply() override {
    ::unsetenv("KELM_LOCK_DIR");
    std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<DeviceSession> open_link() {
    BackendList backends;
    backends.push_back(std::make_unique<ScriptedBackend>(script_));
    auto link = std::make_unique<DeviceSession>(std::move(backends));
    int index = -1;
    EXPECT_EQ(link->open(&index), KELM_OK);
    return link;
  }
  static FrameRequest request_of(int w, int h, std::uint8_t* buffer) {
    FrameRequest r;
    r.info.Buffer = buffer;
    r.info.Width = w;
    r.info.Height = h;
    return r;
  }

  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("kelm-frame-reply-" + std::to_string(::getpid()));
  Script script_;
};

constexpr int kW = 640, kH = 480;
constexpr std::size_t kFrame = std::size_t(kW) * kH;
constexpr std::size_t kGuard = 4096;
constexpr std::uint8_t kGuardByte = 0x5A;

TEST_F(FrameReply, ATransportTakesTheFirstWidthTimesHeightBytesOfALargerReply) {
  auto link = open_link();
  struct Case {
    const char* what;
    std::int64_t extra;
    // Cases pair each extra with either the exact frame size or kLargestFrameBytes. Replies up to
    // 6 MiB must succeed; replies above 6 MiB or below the frame must fail with KELM_ERR_READ.
    std::size_t capacity;  // what the destination holds (then kGuard guard bytes)
    KelmStatus expected;
  };
  const Case cases[] = {
      {"padded, on demand (buffer of the frame's size)", 4096, kFrame, KELM_OK},
      {"padded, the view's raw buffer", 4096, kLargestFrameBytes, KELM_OK},
      {"a whole 6 MiB reply, on demand", std::int64_t(kLargestFrameBytes - kFrame), kFrame, KELM_OK},
      {"exactly the frame", 0, kFrame, KELM_OK},
      {"more than 6 MiB", std::int64_t(kLargestFrameBytes - kFrame) + 256, kFrame, KELM_ERR_READ},
      {"more than 6 MiB, the view's raw buffer", std::int64_t(kLargestFrameBytes - kFrame) + 256,
       kLargestFrameBytes, KELM_ERR_READ},
      {"shorter than the frame", -256, kFrame, KELM_ERR_READ},
      {"shorter than the frame, the view's raw buffer", -256, kLargestFrameBytes, KELM_ERR_READ},
      {"no data at all", -std::int64_t(kFrame), kFrame, KELM_ERR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script_.extra = c.extra;
    // The buffer has kGuard extra bytes preset to kGuardByte. Any change to them shows a write
    // past capacity, whether the case succeeds or fails.
    std::vector<std::uint8_t> buffer(c.capacity + kGuard, kGuardByte);
    FrameRequest r = request_of(kW, kH, buffer.data());
    ASSERT_EQ(link->frame_command(r, c.capacity), c.expected);
    for (std::size_t i = c.capacity; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], kGuardByte) << "written past the buffer at " << i;
    // Failed cases are only checked for overruns; their frame bytes may hold anything.
    if (c.expected != KELM_OK) continue;
    for (std::size_t i = 0; i < kFrame; ++i) ASSERT_EQ(buffer[i], frame_byte(i)) << i;
  }
  // All nine cases share one link. A single open means neither the padded successes nor the
  // failures led to a reopen.
  EXPECT_EQ(script_.opens.load(), 1);
  EXPECT_TRUE(link->is_open());
}

TEST_F(FrameReply, ARequestLargerThanTheBufferIsNotSent) {
  auto link = open_link();
  std::vector<std::uint8_t> buffer(kFrame);
  // Two extra rows need 640 * 482 = 308,480 bytes against a 307,200-byte buffer. frame_command
  // must refuse with KELM_ERR_ARGUMENT before any frame command is written.
  FrameRequest r = request_of(kW, kH + 2, buffer.data());
  EXPECT_EQ(link->frame_command(r, buffer.size()), KELM_ERR_ARGUMENT);
  EXPECT_EQ(script_.frames.load(), 0);
}

struct Counter : FrameStages {
  std::mutex mutex;
  int processed = 0;
  bool frame_ok = true;
  bool process(RawFrame& f) override {
    std::lock_guard guard(mutex);
    if (f.bytes != kFrame) frame_ok = false;
    // Samples every 997th byte against the frame_byte pattern. Once frame_ok is false it stays
    // false and sampling stops.
    for (std::size_t i = 0; i < f.bytes && frame_ok; i += 997)
      if (f.data[i] != frame_byte(i)) frame_ok = false;
    ++processed;
    return true;
  }
  void display() override {}
};

TEST_F(FrameReply, TheViewStreamsPaddedRepliesWithoutReopening) {
  script_.extra = 4096;
  auto link = open_link();
  // The request has no buffer of its own, so the pipeline reads into the raw buffers it allocates.
  StreamSettings settings(request_of(kW, kH, nullptr), ConversionOptions{}, GammaTable{});
  std::atomic<std::uint64_t> device_generation{0};
  Counter stages;
  FramePipeline pipeline(link.get(), settings, device_generation, stages);
  ASSERT_TRUE(pipeline.allocate());
  ASSERT_EQ(pipeline.start(), KELM_OK);
  // Waits up to 20 s for 20 processed frames, checking every 5 ms.
  const auto until = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    {
      std::lock_guard guard(stages.mutex);
      if (stages.processed >= 20) break;
    }
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(5ms);
  }
  pipeline.stop();
  std::lock_guard guard(stages.mutex);
  EXPECT_GE(stages.processed, 20) << "frame commands sent: " << script_.frames.load();
  EXPECT_TRUE(stages.frame_ok) << "each frame is the first Width x Height bytes of its reply";
  // Every padded reply carries 4096 bytes past the frame. One open means the view kept the link
  // rather than treating those replies as failures.
  EXPECT_EQ(script_.opens.load(), 1) << "the link was reopened";
}

}  // namespace
}  // namespace kelm
