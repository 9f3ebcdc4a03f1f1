// The errors a pipeline user meets when the camera cannot be had: reported on the bus with the
// cause, and the pipeline refuses to start.
#include <cstdlib>
#include <filesystem>

#include "gst_fixture.h"
#include "kelmapi.h"

namespace kelm::test {
namespace {

namespace fs = std::filesystem;

// The defaults mean "failed, no error seen": domain stays 0 and code stays -1 when no error
// message arrives.
struct StartResult {
  GstStateChangeReturn ret = GST_STATE_CHANGE_FAILURE;
  GQuark domain = 0;
  int code = -1;
  std::string message;
};

// Sets the pipeline to PLAYING, waits up to 20 s when the change is async, then takes the first
// error from the bus. Whatever the outcome, the pipeline is set to NULL and released, so the
// camera is free for the next call.
StartResult start(const char* launch) {
  GstElement* pipeline = gst_parse_launch(launch, nullptr);
  StartResult r;
  r.ret = gst_element_set_state(pipeline, GST_STATE_PLAYING);
  if (r.ret == GST_STATE_CHANGE_ASYNC)
    r.ret = gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_SECOND);
  GstBus* bus = gst_element_get_bus(pipeline);
  // A refused start has posted its error already; a good one is given a moment to fail late.
  if (MessagePtr m{wait_error(bus, r.ret == GST_STATE_CHANGE_FAILURE ? 5 : 0.5)}) {
    GError* e = nullptr;
    gst_message_parse_error(m.get(), &e, nullptr);
    // The fields are copied out before the GError is freed.
    r.domain = e->domain;
    r.code = e->code;
    r.message = e->message;
    g_error_free(e);
  }
  gst_object_unref(bus);
  // Going to NULL before the unref releases the camera.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return r;
}

using KelmSrcErrors = GstTest;

TEST_F(KelmSrcErrors, NoCameraAtAll) {
  // An existing directory with no devices in it, so the search finds nothing.
  const fs::path empty = fs::path(sim_.dir()) / "empty";
  fs::create_directories(empty);
  ::setenv("KELM_DEVICE_DIR", empty.c_str(), 1);
  const StartResult r = start("kelmsrc ! fakesink");
  // Re-exports the simulator's device directory, undoing the override above for the rest of the
  // test.
  sim_.export_device_dir();
  EXPECT_EQ(r.ret, GST_STATE_CHANGE_FAILURE);
  EXPECT_EQ(r.domain, GST_RESOURCE_ERROR);
  EXPECT_EQ(r.code, GST_RESOURCE_ERROR_NOT_FOUND);
  EXPECT_NE(r.message.find("no camera found"), std::string::npos) << r.message;
}

TEST_F(KelmSrcErrors, CameraHeldByAnotherProgramAndACameraThatIsNotThere) {
  std::vector<std::uint8_t> raw(800 * 600);
  CapInfo info{raw.data(), 600, 800, 0, 0, 50, {44, 44, 44}, 0};
  KelmHandle held = nullptr;
  int index = -1;
  // Camera 0 is held through the library directly for the whole loop, so each pipeline below sees
  // it taken.
  ASSERT_EQ(KelmInitialize("holder", &index, &info, &held), KELM_OK);
  struct Case {
    const char* launch;
    int code;
    const char* words;
  } cases[] = {
      {"kelmsrc ! fakesink", GST_RESOURCE_ERROR_BUSY, "held by another program"},
      {"kelmsrc camera=0 ! fakesink", GST_RESOURCE_ERROR_BUSY, "camera 0 is not free: held by another program"},
      {"kelmsrc camera=5 ! fakesink", GST_RESOURCE_ERROR_NOT_FOUND, "camera 5 not found"},
  };
  // Each launch line must fail to start, with the expected resource error code and words in the
  // message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch);
    const StartResult r = start(c.launch);
    EXPECT_EQ(r.ret, GST_STATE_CHANGE_FAILURE);
    EXPECT_EQ(r.domain, GST_RESOURCE_ERROR);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
  }
  // Once the hold is released, a one-buffer pipeline must start without posting any error.
  KelmUninitialize(&held);
  EXPECT_EQ(start("kelmsrc num-buffers=1 ! fakesink").domain, 0u) << "free again";
}

TEST_F(KelmSrcErrors, StopsPromptlyFromPlaying) {
  GstElement* pipeline = gst_parse_launch("kelmsrc ! video/x-raw,width=2048,height=1536 ! fakesink", nullptr);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
  // Frames flow for 300 ms before the stop, so a capture is in progress when it comes.
  g_usleep(300 * 1000);
  const gint64 t0 = g_get_monotonic_time();
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
  // The library stops its view within 2 s; the element adds no wait of its own.
  EXPECT_LT(g_get_monotonic_time() - t0, 2'500'000);
  gst_object_unref(pipeline);
}

}  // namespace
}  // namespace kelm::test
