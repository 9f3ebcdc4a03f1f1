// kelmsrc driven through GstHarness against kelm-simcam: caps, pixels, timestamps and offsets,
// properties reaching the camera, unplugging, num-buffers.
#include <gst/check/gstharness.h>
#include <gst/video/video.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "gst_fixture.h"
#include "kelmapi.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;

// Owns the GstHarness, a reference to the kelmsrc inside it and a private bus set on the harness
// element so tests can pop its messages. The destructor drops the element reference before tearing
// the harness down, and the bus last.
struct Harness {
  explicit Harness(const char* launch, const char* caps = nullptr) : h(gst_harness_new_parse(launch)) {
    src_ = gst_harness_find_element(h, "kelmsrc");
    // With the system clock, buffer timestamps follow real running time, which the property test
    // compares against.
    gst_harness_use_systemclock(h);
    if (caps) gst_harness_set_sink_caps_str(h, caps);
    bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
  }
  ~Harness() {
    gst_object_unref(src_);
    gst_harness_teardown(h);
    gst_object_unref(bus);
  }
  GstElement* src() const { return src_; }
  GstHarness* h;
  GstBus* bus;
  GstElement* src_;
};

struct Buffer {
  std::vector<std::uint8_t> bytes;
  std::uint64_t offset;
  GstClockTime pts;
  bool discont;
};

// Pulls up to n buffers and stops early when gst_harness_pull returns null, so a short result
// means the stream stalled. Bytes and metadata are copied before each buffer is unreffed.
std::vector<Buffer> pull(Harness& hs, int n) {
  std::vector<Buffer> out;
  for (int i = 0; i < n; ++i) {
    GstBuffer* b = gst_harness_pull(hs.h);
    if (!b) break;
    out.push_back({bytes_of(b), GST_BUFFER_OFFSET(b), GST_BUFFER_PTS(b),
                   GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT)});
    gst_buffer_unref(b);
  }
  return out;
}

// What the library returns for a still with the element's default settings, rows top first: the
// converted picture (BGR or grey), or the raw mosaic itself for Bayer caps.
std::vector<std::uint8_t> still_top_first(int w, int h, bool bw, bool raw_mosaic) {
  std::vector<std::uint8_t> raw(std::size_t(w) * h);
  CapInfo info{raw.data(), h, w, 0, 0, 50, {44, 44, 44}, 0};
  KelmHandle cam = nullptr;
  int index = -1;
  // On failure the handle is still released, and an empty vector signals the failure to the
  // caller.
  if (KelmInitialize("test", &index, &info, &cam) != KELM_OK) {
    KelmUninitialize(&cam);
    return {};
  }
  if (raw_mosaic) {
    const int r = KelmGetRawFrame(cam, &info);
    KelmUninitialize(&cam);
    return r == KELM_OK ? raw : std::vector<std::uint8_t>{};
  }
  KelmSetParam(cam, 0, bw);
  // Rows are padded to 4 bytes: 800 wide gives 2400 in BGR and 800 in grey, both already aligned.
  const std::size_t stride = (std::size_t(w) * (bw ? 1 : 3) + 3) / 4 * 4;
  std::vector<std::uint8_t> bottom_up(stride * h), top_first(stride * h);
  const int r = KelmGetRgbFrame(cam, &info, bottom_up.data());
  KelmUninitialize(&cam);
  if (r != KELM_OK) return {};
  // The library's still is bottom-up; reversing the rows makes it comparable with the element's
  // buffers, which carry the top row first.
  for (int y = 0; y < h; ++y)
    std::memcpy(&top_first[y * stride], &bottom_up[(h - 1 - y) * stride], stride);
  return top_first;
}

using KelmSrcHarness = GstTest;

TEST_F(KelmSrcHarness, NegotiatesEachSizeWithVideoInfoStrideAndVariableRate) {
  const int sizes[][2] = {{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {2048, 1536}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
    const std::string caps = "video/x-raw,format=BGR,width=" + std::to_string(s[0]) + ",height=" + std::to_string(s[1]);
    Harness hs("kelmsrc", caps.c_str());
    gst_harness_play(hs.h);
    GstBuffer* b = gst_harness_pull(hs.h);
    ASSERT_NE(b, nullptr);
    GstCaps* negotiated = gst_pad_get_current_caps(hs.h->sinkpad);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, negotiated));
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), s[0]);
    // A framerate of 0/1 marks variable rate in GStreamer caps.
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 0) << "variable rate";
    EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&info), 1);
    // The buffer size must equal the size GstVideoInfo computes, which includes its own row
    // stride, so the element's padding must agree with it.
    EXPECT_EQ(gst_buffer_get_size(b), GST_VIDEO_INFO_SIZE(&info));
    gst_caps_unref(negotiated);
    gst_buffer_unref(b);
  }
}

TEST_F(KelmSrcHarness, OffsetsLeaveOnlySizesThatFitTheSensor) {
  Harness hs("kelmsrc offset-x=600 offset-y=100");
  // Queries the caps of kelmsrc's source pad through the harness sink pad's peer.
  GstCaps* caps = gst_pad_peer_query_caps(hs.h->sinkpad, nullptr);
  // Width + 600 <= 2048 and height + 100 <= 1536: 1280x1024 and smaller, in each format.
  ASSERT_EQ(gst_caps_get_size(caps), 9u) << gst_caps_to_string(caps);
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    int w = 0;
    gst_structure_get_int(gst_caps_get_structure(caps, i), "width", &w);
    EXPECT_LE(w, 1280);
  }
  gst_caps_unref(caps);
}

// bw selects grey conversion and raw_display the Bayer mosaic, both passed on to still_top_first.
struct FormatCase {
  const char* caps;
  bool bw, raw_display;
};

TEST_F(KelmSrcHarness, PixelsEqualTheLibrarysStillTopFirstInEachFormat) {
  const FormatCase cases[] = {
      {"video/x-raw,format=BGR,width=800,height=600", false, false},
      {"video/x-raw,format=GRAY8,width=800,height=600", true, false},
      {"video/x-bayer,format=rggb,width=800,height=600", false, true},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.caps);
    std::vector<Buffer> got;
    {
      Harness hs("kelmsrc", c.caps);
      gst_harness_play(hs.h);
      // The buffers are pulled inside a scope so the harness is torn down and the camera released
      // before still_top_first opens it directly.
      got = pull(hs, 4);
    }
    ASSERT_EQ(got.size(), 4u);
    const std::vector<std::uint8_t> want = still_top_first(800, 600, c.bw, c.raw_display);
    ASSERT_FALSE(want.empty());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // With the deterministic simulator, every buffer must equal the still byte for byte.
      EXPECT_TRUE(got[i].bytes == want) << "buffer " << i;
      if (i > 0) {
        EXPECT_GT(got[i].offset, got[i - 1].offset);
        EXPECT_GT(got[i].pts, got[i - 1].pts) << "running time of each arrival";
      }
    }
    // The first buffer of the stream carries the DISCONT flag.
    EXPECT_TRUE(got[0].discont);
  }
}

// Averages every third byte from channel on; channel 2 of BGR is red.
double mean_of_channel(const std::vector<std::uint8_t>& bgr, int channel) {
  double sum = 0;
  for (std::size_t i = channel; i < bgr.size(); i += 3) sum += bgr[i];
  return sum / double(bgr.size() / 3);
}

TEST_F(KelmSrcHarness, PropertiesWrittenWhilePlayingReachTheCamera) {
  Harness hs("kelmsrc light=2", "video/x-raw,format=BGR,width=800,height=600");
  gst_harness_play(hs.h);
  // The second buffer gives the baseline, and the simulator's state must already show light=2 as
  // led=2.
  const double red_before = mean_of_channel(pull(hs, 2).back().bytes, 2);
  EXPECT_NE(sim_.control("state 0").find("led=2"), std::string::npos) << sim_.control("state 0");

  g_object_set(hs.src(), "red-gain", 90u, "light", 7, nullptr);
  // Only buffers stamped after this running time count as showing the change.
  const GstClockTime changed = gst_element_get_current_running_time(hs.src());
  // The harness keeps every frame pushed before the change, and the library already has the next
  // frames in flight: the change shows within a few frames after it.
  double red_after = red_before;
  // Up to 1000 pulls; the loop stops once 6 frames after the change have been seen or red has
  // risen by more than 10.
  for (int i = 0, after = 0; i < 1000 && after < 6 && red_after <= red_before + 10; ++i)
    for (Buffer& b : pull(hs, 1))
      if (b.pts > changed) {
        ++after;
        red_after = mean_of_channel(b.bytes, 2);
      }
  EXPECT_GT(red_after, red_before + 10);
  EXPECT_NE(sim_.control("state 0").find("led=7"), std::string::npos) << sim_.control("state 0");
  guint red = 0;
  // The property must read back the value written while playing.
  g_object_get(hs.src(), "red-gain", &red, nullptr);
  EXPECT_EQ(red, 90u);
}

TEST_F(KelmSrcHarness, WhiteBalancePassPostsItsResultAndUpdatesTheProperties) {
  // The starting gains are deliberately uneven so the pass has something to change.
  Harness hs("kelmsrc red-gain=10 green-gain=60 blue-gain=30", "video/x-raw,format=BGR,width=800,height=600");
  gst_harness_play(hs.h);
  pull(hs, 1);
  g_object_set(hs.src(), "auto-white-balance", TRUE, nullptr);
  GstMessage* m = nullptr;
  // Frames must keep flowing for the loop to run (one step per frame).
  for (int i = 0; i < 200 && !m; ++i) {
    pull(hs, 1);
    // Non-blocking: null until the pass posts its element message.
    m = gst_bus_pop_filtered(hs.bus, GST_MESSAGE_ELEMENT);
  }
  ASSERT_NE(m, nullptr) << "no result within 200 frames";
  const GstStructure* s = gst_message_get_structure(m);
  EXPECT_TRUE(gst_structure_has_name(s, "kelm-auto-white-balance"));
  guint red = 0, green = 0, property_red = 0, property_green = 0;
  gst_structure_get_uint(s, "red-gain", &red);
  gst_structure_get_uint(s, "green-gain", &green);
  gst_message_unref(m);
  gboolean running = TRUE;
  g_object_get(hs.src(), "red-gain", &property_red, "green-gain", &property_green, "auto-white-balance", &running,
               nullptr);
  // The properties must now hold the gains the message reported.
  EXPECT_EQ(property_red, red);
  EXPECT_EQ(property_green, green);
  EXPECT_NE(std::make_pair(red, green), std::make_pair(10u, 60u)) << "the pass changed the gains";
  // auto-white-balance switches itself off when the pass ends.
  EXPECT_FALSE(running);
}

TEST_F(KelmSrcHarness, NumBuffersEndsWithEos) {
  Harness hs("kelmsrc num-buffers=5", "video/x-raw,format=GRAY8,width=800,height=600");
  gst_harness_play(hs.h);
  EXPECT_EQ(pull(hs, 5).size(), 5u);
  bool eos = false;
  // Drains events until EOS; gst_harness_pull_event returns null when none arrives in time, which
  // ends the loop.
  for (GstEvent* e; !eos && (e = gst_harness_pull_event(hs.h));) {
    eos = GST_EVENT_TYPE(e) == GST_EVENT_EOS;
    gst_event_unref(e);
  }
  EXPECT_TRUE(eos);
}

// Uses the default bandwidth of the simulator instead of unlimited.
class KelmSrcUnplug : public GstTest {
 protected:
  // USB 2.0 speed: frames keep coming at the camera's own pace while the test acts.
  KelmSrcUnplug() : GstTest({"--deterministic"}) {}
};

TEST_F(KelmSrcUnplug, ACameraThatComesBackResumesOneThatDoesNotIsAnErrorAfterTheTimeout) {
  // With a 2500 ms timeout, the 800 ms unplug below must be survived, but a lasting one must
  // become an error.
  Harness hs("kelmsrc timeout=2500", "video/x-raw,format=GRAY8,width=800,height=600");
  gst_harness_play(hs.h);
  const std::uint64_t before = pull(hs, 2).back().offset;
  ASSERT_EQ(sim_.control("unplug 0"), "ok");
  std::this_thread::sleep_for(800ms);
  ASSERT_EQ(sim_.control("replug 0"), "ok");
  const std::vector<Buffer> after = pull(hs, 3);
  ASSERT_EQ(after.size(), 3u) << "streaming resumed";
  // Offsets keep rising across the gap.
  EXPECT_GT(after.back().offset, before);
  // The short unplug must not have posted any error.
  EXPECT_EQ(gst_bus_pop_filtered(hs.bus, GST_MESSAGE_ERROR), nullptr);

  ASSERT_EQ(sim_.control("unplug 0"), "ok");
  // This time the camera does not come back, so an error must follow the timeout, within 30 s.
  MessagePtr error(wait_error(hs.bus, 30));
  ASSERT_NE(error, nullptr);
  GError* e = nullptr;
  gst_message_parse_error(error.get(), &e, nullptr);
  EXPECT_TRUE(g_error_matches(e, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ));
  EXPECT_NE(std::string(e->message).find("unplugged"), std::string::npos) << e->message;
  g_error_free(e);
}

}  // namespace
}  // namespace kelm::test
