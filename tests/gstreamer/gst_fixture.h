// What the kelmsrc tests share: GStreamer set up once with kelmsrc registered in this process,
// a running simulator, and small helpers over buffers and bus messages.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_cam.h"

namespace kelm::test {

class GstTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  explicit GstTest(std::vector<std::string> sim_args = {"--deterministic", "--bandwidth", "unlimited"})
      : sim_(std::move(sim_args)) {
    sim_.export_device_dir();
  }
  SimCam sim_;
};

// The bytes of a buffer.
std::vector<std::uint8_t> bytes_of(GstBuffer* buffer);

// Waits up to `seconds` for an error on the bus; null when none came. Caller unrefs.
GstMessage* wait_error(GstBus* bus, double seconds);

struct UnrefMessage {
  void operator()(GstMessage* m) const { gst_message_unref(m); }
};
using MessagePtr = std::unique_ptr<GstMessage, UnrefMessage>;

}  // namespace kelm::test
