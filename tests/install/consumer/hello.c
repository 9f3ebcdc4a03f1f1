/* Built against an installed kelmapi, once through pkg-config and once through find_package. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>

#include <kelmapi.h>

int main(void) {
  static uint8_t raw[800 * 600];
  CapInfo info = {raw, 600, 800, 0, 0, 50, {44, 44, 44}, 0};
  KelmHandle h = NULL;
  int32_t index = -1;
  int status = KelmInitialize("hello", &index, &info, &h);
  if (status == KELM_OK) status = KelmSetScaleModeByName(h, 0);
  if (status == KELM_OK) status = KelmGetRawFrame(h, &info);
  if (h) KelmUninitialize(&h);
  printf("camera %d: status %d\n", (int)index, status);
  return status == KELM_OK ? 0 : 1;
}
