// The GStreamer plugin "kelm".
#include <gst/gst.h>

#include "kelm_src.h"

#ifndef PACKAGE
// The package name that GST_PLUGIN_DEFINE uses when the build gives none.
#define PACKAGE "kelm"
#endif

// The plugin loads only if kelmsrc registers.
static gboolean plugin_init(GstPlugin* plugin) { return kelm_src_register(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kelm, "Kelm raw-Bayer USB cameras", plugin_init,
                  KELM_VERSION, "Proprietary", "kelm", "https://kelm.invalid/")
