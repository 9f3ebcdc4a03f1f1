/* A C99 program over the public header alone: opens the first camera, reads one raw frame at
 * each of the camera's five resolutions, sets the scale mode by its decorated name, watches a
 * (headless) view through a callback declared with the described type name FrameCallback and
 * releases the camera. Exit status 0 when all of that worked. */
#define _GNU_SOURCE /* lets the header's scale-mode helper find the library with dladdr */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kelmapi.h"

/* Pictures the view delivered; written on the library's capture thread. */
static int frames_seen = 0;

static void on_frame(uint8_t* picture, int32_t* point, void* user) {
  (void)point;
  if (picture && user == (void*)&frames_seen) __atomic_add_fetch(&frames_seen, 1, __ATOMIC_RELAXED);
}

/* Starts a view, waits up to 20 s for three pictures through a FrameCallback, stops the view.
 * 0 when they came. */
static int watch_view(KelmHandle h) {
  const FrameCallback callback = on_frame;
  const struct timespec tick = {0, 10 * 1000 * 1000};
  int waited = 0;
  if (KelmStartView(h, "c client", 0, 0, 0, -1, -1, 0, 0) != KELM_OK) return 1;
  if (KelmSetFrameCallback(h, callback, &frames_seen) != KELM_OK) return 1;
  while (__atomic_load_n(&frames_seen, __ATOMIC_RELAXED) < 3 && waited < 2000) {
    nanosleep(&tick, 0);
    ++waited;
  }
  if (KelmStopView(h) != KELM_OK) return 1;
  if (__atomic_load_n(&frames_seen, __ATOMIC_RELAXED) < 3) {
    fprintf(stderr, "the view delivered %d pictures\n", frames_seen);
    return 1;
  }
  return 0;
}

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
  info.Width = 640;
  info.Height = 480;
  if (KelmSetCapInfo(h, &info) != KELM_OK) ++failures;
  failures += watch_view(h);
  if (KelmUninitialize(&h) != KELM_OK || h != 0) ++failures;
  free(raw);
  printf("%d failures\n", failures);
  return failures;
}
