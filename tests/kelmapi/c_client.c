/* A C99 program over the public header alone: opens the first camera, reads one raw frame at
 * each of the camera's five resolutions, sets the scale mode by its decorated name and releases it. Exit status 0 when all of that worked. */
#define _GNU_SOURCE /* lets the header's scale-mode helper find the library with dladdr */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelmapi.h"

int main(void) {
  static const int32_t sizes[5][2] = {{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {2048, 1536}};
  uint8_t* raw = malloc(2048 * 1536);
  CapInfo info;
  KelmHandle h = 0;
  int32_t index = -1;
  int failures = 0;
  int i;
  char serial[40];

  if (!raw) return 10;
  memset(&info, 0, sizeof info);
  info.Buffer = raw;
  info.Width = 800;
  info.Height = 600;
  info.Exposure = 50;
  info.Gain[0] = info.Gain[1] = info.Gain[2] = 44;
  if (KelmInitialize("Pelmar", &index, &info, &h) != KELM_OK) {
    fprintf(stderr, "no camera\n");
    return 11;
  }
  if (KelmGetSerialsNum(h, serial) != KELM_OK || serial[0] == '\0') ++failures;
  if (KelmSetScaleModeByName(h, 1) != KELM_OK) ++failures;
  for (i = 0; i < 5; ++i) {
    size_t n = (size_t)sizes[i][0] * (size_t)sizes[i][1];
    size_t k, bright = 0;
    info.Width = sizes[i][0];
    info.Height = sizes[i][1];
    memset(raw, 0, 2048 * 1536);
    if (KelmSetCapInfo(h, &info) != KELM_OK || KelmGetRawFrame(h, &info) != KELM_OK) {
      fprintf(stderr, "%dx%d: no frame\n", (int)info.Width, (int)info.Height);
      ++failures;
      continue;
    }
    for (k = 0; k < n; ++k) bright += raw[k] != 0;
    if (bright < n / 4) {
      fprintf(stderr, "%dx%d: mostly empty frame\n", (int)info.Width, (int)info.Height);
      ++failures;
    }
  }
  if (KelmUninitialize(&h) != KELM_OK || h != 0) ++failures;
  free(raw);
  printf("%d failures\n", failures);
  return failures;
}
