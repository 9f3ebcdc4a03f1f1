/* Takes the first free camera, prints "<status> <index>" and holds it until stdin closes. */
#include <stdio.h>

#include "kelmapi.h"

int main(void) {
  static uint8_t raw[64 * 64];
  CapInfo info = {raw, 64, 64, 0, 0, 50, {44, 44, 44}, 0};
  KelmHandle h = 0;
  int32_t index = -1;
  KelmStatus s = KelmInitialize("Pelmar", &index, &info, &h);
  printf("%d %d\n", (int)s, (int)index);
  fflush(stdout);
  while (getchar() != EOF) {
  }
  KelmUninitialize(&h);
  return 0;
}
