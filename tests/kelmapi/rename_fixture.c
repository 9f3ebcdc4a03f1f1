/* A small shared object whose export gets the decorated name after linking, built with each
 * symbol hash table layout the rename tool must keep valid. */
int kelm_fixture_placeholder(int x) __asm__("_KelmSetScaleModd_z");
int kelm_fixture_placeholder(int x) { return x + 1; }
int kelm_fixture_other(int x) { return x * 2; }
int kelm_fixture_third(int x) { return x - 3; }
