#include "gst_fixture.h"

#include "kelm_src.h"

namespace kelm::test {

void GstTest::SetUpTestSuite() {
  static const bool ready = [] {
    gst_init(nullptr, nullptr);
    return kelm_src_register(nullptr) == TRUE;
  }();
  ASSERT_TRUE(ready);
}

std::vector<std::uint8_t> bytes_of(GstBuffer* buffer) {
  std::vector<std::uint8_t> out(gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, out.data(), out.size());
  return out;
}

GstMessage* wait_error(GstBus* bus, double seconds) {
  return gst_bus_timed_pop_filtered(bus, GstClockTime(seconds * GST_SECOND), GST_MESSAGE_ERROR);
}

}  // namespace kelm::test

// GLib leaves its quark table behind on purpose each time it grows (other threads may still read
// it), and GStreamer grows it. Only leaks made inside a library's load-time constructor are
// excused; seeing that needs the full stack of each allocation (cheap enough here).
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
