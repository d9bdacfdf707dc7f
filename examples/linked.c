/* SPDX-License-Identifier: MIT */
/*
 * linked: count_reflections linked at build time, as a program that models
 * a room would call it.
 *
 *   cc -o linked linked.c $(pkg-config --cflags --libs count_reflections)
 *   ./linked
 *
 * For each reflection order (max_shell) from 0 to 6, it prints how many of
 * the octahedron's points the sphere of radius 7 (weights 1, 1, 1) holds,
 * beside how many points the octahedron has, (2N + 1)(2N^2 + 2N + 3) / 3;
 * then the worked call, shell 1 and radius 2, which counts 7.
 */
#include <count_reflections.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>

int main(void) {
  int32_t shell;
  printf("max_shell  counted  octahedron\n");
  for (shell = 0; shell <= 6; ++shell) {
    const int64_t n = shell, octahedron = (2 * n + 1) * (2 * n * n + 2 * n + 3) / 3;
    const int64_t counted = count_reflections_shoebox_test(shell, 1.0, 1.0, 1.0, 7.0, 1.0);
    printf("%9" PRId32 "  %7" PRId64 "  %10" PRId64 "\n", shell, counted, octahedron);
  }
  printf("the worked call: %" PRId64 "\n", count_reflections_shoebox_test(1, 1.0, 1.0, 1.0, 2.0, 1.0));
  return 0;
}
