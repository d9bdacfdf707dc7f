/* SPDX-License-Identifier: MIT */
/* Links count_reflections and prints two counts: the worked call (7) and one
 * above 2^32 (the whole octahedron of max_shell 2000). */
#include <count_reflections.h>
#include <inttypes.h>
#include <math.h>
#include <stdio.h>

int main(void) {
  printf("%" PRId64 " %" PRId64 "\n", count_reflections_shoebox_test(1, 1.0, 1.0, 1.0, 2.0, 1.0),
         count_reflections_shoebox_test(2000, 1.0, 1.0, 1.0, HUGE_VAL, 1.0));
  return 0;
}
