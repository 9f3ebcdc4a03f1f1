// kelm-rtsp: serves the camera over RTSP as rtsp://HOST:8554/kelm (H.264 over RTP).
//
//   kelm-rtsp [--port N] [--pipeline "kelmsrc ... ! rtph264pay name=pay0"]
//
// Each client that connects shares one camera pipeline; it stops when the last one leaves.
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Launch line for the media factory: the parentheses make one bin, and the payloader must be named
// pay0 for the RTSP server to find the stream; config-interval=1 repeats SPS/PPS every second, so
// a client that joins late can decode.
constexpr const char* kDefaultPipeline =
    "( kelmsrc ! videoconvert ! video/x-raw,format=I420 ! "
    "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 ! rtph264pay name=pay0 pt=96 config-interval=1 )";

// Prints the reason and the usage to stderr and returns exit status 2 for bad arguments.
int usage(const char* why) {
  std::fprintf(stderr,
               "kelm-rtsp: %s\nusage: kelm-rtsp [--port N] [--pipeline LAUNCH]\n"
               "Serves the camera as rtsp://HOST:PORT/kelm (default port 8554).\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  std::string port = "8554";
  std::string pipeline = kDefaultPipeline;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option without a value after it falls through to the unknown-argument branch.
    if ((a == "--port" || a == "--pipeline") && i + 1 < argc) {
      (a == "--port" ? port : pipeline) = argv[++i];
    } else if (a == "--help" || a == "-h") {
      // Help prints the same text but exits with 0.
      usage("help");
      return 0;
    } else {
      return usage(("unknown argument " + a).c_str());
    }
  }
  // Digits only, at most 65535; with 0 the system picks a port, which the bound port printed below
  // shows.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || std::atoi(port.c_str()) > 65535)
    return usage("the port is a number 0..65535 (0: any free port)");
  if (!gst_element_factory_find("kelmsrc"))
    std::fprintf(stderr, "kelm-rtsp: warning: GStreamer finds no kelmsrc; set GST_PLUGIN_PATH to its folder\n");

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GstRTSPServer* server = gst_rtsp_server_new();
  gst_rtsp_server_set_service(server, port.c_str());
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, pipeline.c_str());
  // Shared: all clients use one pipeline, built for the first one.
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_mount_points_add_factory(mounts, "/kelm", factory);
  g_object_unref(mounts);
  // attach returns source id 0 when the server cannot listen.
  if (gst_rtsp_server_attach(server, nullptr) == 0) {
    std::fprintf(stderr, "kelm-rtsp: cannot listen on port %s\n", port.c_str());
    return 1;
  }
  std::printf("serving rtsp://127.0.0.1:%d/kelm\n", gst_rtsp_server_get_bound_port(server));
  std::fflush(stdout);
  g_main_loop_run(loop);
  g_object_unref(server);
  g_main_loop_unref(loop);
  return 0;
}
