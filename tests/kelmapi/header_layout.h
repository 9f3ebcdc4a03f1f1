/* Record layout as one language sees it; filled by a C99 and a C++ translation unit. */
#ifndef KELM_TEST_HEADER_LAYOUT_H
#define KELM_TEST_HEADER_LAYOUT_H

#include <stddef.h>

#include "kelmapi.h"

#ifdef __cplusplus
extern "C" {
#endif

struct KelmHeaderLayout {
  size_t capinfo_size, buffer_at, height_at, width_at, offset_h_at, offset_v_at, exposure_at, gain_at,
      control_at, viewrect_size, status_size;
  int status_paused;
  KelmSetScaleModeFn (*scale_mode_lookup)(void);
};

void kelm_header_layout_c(struct KelmHeaderLayout* out);

#ifdef __cplusplus
}
#endif

#endif
