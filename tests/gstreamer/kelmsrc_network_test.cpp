// The picture over the loopback network: kelmsrc ! rtpvrawpay ! udpsink, received in the same
// test by udpsrc ! rtpvrawdepay, every frame counted and compared with what was sent.
#include <gst/app/gstappsink.h>

#include <mutex>

#include "gst_fixture.h"

namespace kelm::test {
namespace {

// The sender stops after kFrames buffers through num-buffers, and the receiver waits for the same
// count.
constexpr int kFrames = 8;

// The probe runs on the sender's streaming thread while the test thread waits, so the mutex guards
// the list.
struct Sent {
  std::mutex m;
  std::vector<std::vector<std::uint8_t>> frames;
};

// Copies each buffer as it leaves kelmsrc, so the frames can be compared with what was received,
// in order.
GstPadProbeReturn keep_sent(GstPad*, GstPadProbeInfo* info, gpointer user) {
  auto* sent = static_cast<Sent*>(user);
  std::lock_guard<std::mutex> lock(sent->m);
  sent->frames.push_back(bytes_of(GST_PAD_PROBE_INFO_BUFFER(info)));
  return GST_PAD_PROBE_OK;
}

using KelmSrcNetwork = GstTest;

TEST_F(KelmSrcNetwork, RawVideoOverRtpOnLoopbackArrivesFrameForFrame) {
  // port=0 lets the system pick a free port, read back once the receiver is running; the 16 MiB
  // receive buffer holds a burst of frames.
  GstElement* receiver = gst_parse_launch(
      "udpsrc name=in port=0 address=127.0.0.1 buffer-size=16777216 caps=\"application/x-rtp,media=video,"
      "clock-rate=90000,encoding-name=RAW,sampling=BGR,depth=(string)8,width=(string)800,height=(string)600,"
      "colorimetry=(string)SMPTE240M,payload=96\" ! rtpvrawdepay ! appsink name=out sync=false max-buffers=64",
      nullptr);
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(gst_element_set_state(receiver, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstElement* in = gst_bin_get_by_name(GST_BIN(receiver), "in");
  // Waits for the state change, so udpsrc has bound its socket before its port is read.
  gst_element_get_state(receiver, nullptr, nullptr, 5 * GST_SECOND);
  int port = 0;
  g_object_get(in, "port", &port, nullptr);
  gst_object_unref(in);
  ASSERT_GT(port, 0);

  // Paced so that a loaded machine's receiving socket does not overflow on loopback.
  const std::string launch = "kelmsrc name=src num-buffers=" + std::to_string(kFrames) +
                             " ! video/x-raw,format=BGR,width=800,height=600 ! rtpvrawpay ! udpsink "
                             "host=127.0.0.1 max-bitrate=400000000 sync=false port=" +
                             std::to_string(port);
  GstElement* sender = gst_parse_launch(launch.c_str(), nullptr);
  ASSERT_NE(sender, nullptr);
  Sent sent;
  GstElement* src = gst_bin_get_by_name(GST_BIN(sender), "src");
  GstPad* pad = gst_element_get_static_pad(src, "src");
  // The probe is added before the sender starts, so no frame leaves without being recorded.
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, keep_sent, &sent, nullptr);
  gst_object_unref(pad);
  gst_object_unref(src);
  ASSERT_NE(gst_element_set_state(sender, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  GstAppSink* out = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(receiver), "out"));
  std::vector<std::vector<std::uint8_t>> received;
  // Ends at kFrames or when no sample arrives within 20 s.
  while (received.size() < kFrames) {
    GstSample* sample = gst_app_sink_try_pull_sample(out, 20 * GST_SECOND);
    if (!sample) break;
    received.push_back(bytes_of(gst_sample_get_buffer(sample)));
    gst_sample_unref(sample);
  }
  GstBus* bus = gst_element_get_bus(sender);
  // After num-buffers the sender must end with EOS; an error also ends the wait, and the type is
  // checked below.
  MessagePtr done{gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))};
  gst_object_unref(bus);
  // Both pipelines are stopped and released before any assertion, so a failure cannot leave them
  // running.
  gst_element_set_state(sender, GST_STATE_NULL);
  gst_element_set_state(receiver, GST_STATE_NULL);
  gst_object_unref(out);
  gst_object_unref(sender);
  gst_object_unref(receiver);

  ASSERT_NE(done, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(done.get()), GST_MESSAGE_EOS);
  ASSERT_EQ(sent.frames.size(), std::size_t(kFrames));
  ASSERT_EQ(received.size(), std::size_t(kFrames));
  // Each received frame must equal the frame sent at the same position, byte for byte.
  for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(received[i] == sent.frames[i]) << "frame " << i;
}

}  // namespace
}  // namespace kelm::test
