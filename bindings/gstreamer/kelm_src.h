// kelmsrc: a live source of the camera's pictures (a GstPushSrc over the library's headless view).
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define KELM_TYPE_SRC (kelm_src_get_type())
G_DECLARE_FINAL_TYPE(KelmSrc, kelm_src, KELM, SRC, GstPushSrc)

// Registers kelmsrc with a plugin, or statically (plugin null) for a program or test.
gboolean kelm_src_register(GstPlugin* plugin);

G_END_DECLS
