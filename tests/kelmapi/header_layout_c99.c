/* Compiled as C99: the public header must be valid C, and C must see the records exactly as the
 * library (C++) does. */
#include <stddef.h>

#include "kelmapi.h"

#include "header_layout.h"

void kelm_header_layout_c(struct KelmHeaderLayout* out) {
  out->capinfo_size = sizeof(CapInfo);
  out->buffer_at = offsetof(CapInfo, Buffer);
  out->height_at = offsetof(CapInfo, Height);
  out->width_at = offsetof(CapInfo, Width);
  out->offset_h_at = offsetof(CapInfo, OffsetH);
  out->offset_v_at = offsetof(CapInfo, OffsetV);
  out->exposure_at = offsetof(CapInfo, Exposure);
  out->gain_at = offsetof(CapInfo, Gain);
  out->control_at = offsetof(CapInfo, Control);
  out->viewrect_size = sizeof(ViewRect);
  out->status_size = sizeof(KelmStatus);
  out->status_paused = KELM_ERR_NO_PAUSED_COPY;
  out->scale_mode_lookup = (KelmSetScaleModeFn (*)(void))KelmLookupSetScaleMode;
}
