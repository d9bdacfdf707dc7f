/* SPDX-License-Identifier: MIT */
/*
 * linked: count_reflections linked at build time, as a program that models
 * a room would call it: the image sources of a shoebox room, order by order.
 *
 *   cc -o linked linked.c $(pkg-config --cflags --libs count_reflections)
 *   ./linked [LX LY LZ TIME SPEED ORDER]
 *
 * For a room of lengths LX, LY, LZ (metres) with the source in one corner
 * and the listener in the opposite corner, it prints, for each reflection
 * order from 0 to ORDER, how many image sources of that order have a path
 * to the listener shorter than TIME (seconds) x SPEED (the speed of sound,
 * metres per second), and how many of order up to it: the count of
 *
 *   count_reflections_shoebox_test(order, LX, LY, LZ, TIME, SPEED)
 *
 * and its difference from the order before.  Without arguments: the room
 * 5 x 4 x 3 m at 0.08 s and 343 m/s, orders 0 to 11.  --help or -h prints
 * the usage.  Each argument must be a positive finite decimal (ORDER a
 * whole number from 0 to 100000); another is named in a one-line message
 * with exit status 2.
 */
#include <count_reflections.h>
#include <inttypes.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *const names[6] = {"LX", "LY", "LZ", "TIME", "SPEED", "ORDER"};
static const char usage[] = "usage: linked [LX LY LZ TIME SPEED ORDER]\n";

/* The argument as a positive finite double, or 0 with a message. */
static int read_positive(const char *name, const char *text, double *out) {
  char *end = NULL;
  *out = strtod(text, &end);
  if (end == text || *end != '\0' || !(*out > 0) || !isfinite(*out)) {
    fprintf(stderr, "linked: %s: not a positive finite number: '%s'\n", name, text);
    return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  double room[5] = {5.0, 4.0, 3.0, 0.08, 343.0}; /* LX, LY, LZ, TIME, SPEED */
  long order = 11, k;
  int64_t before = 0;
  int i;
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    printf("%s", usage);
    return 0;
  }
  if (argc != 1 && argc != 7) {
    fprintf(stderr, "%s", usage);
    return 2;
  }
  if (argc == 7) {
    char *end = NULL;
    for (i = 0; i < 5; ++i)
      if (!read_positive(names[i], argv[i + 1], &room[i])) return 2;
    order = strtol(argv[6], &end, 10);
    if (end == argv[6] || *end != '\0' || order < 0 || order > 100000) {
      fprintf(stderr, "linked: ORDER: not a whole number from 0 to 100000: '%s'\n", argv[6]);
      return 2;
    }
  }
  printf("room %g x %g x %g m, source and listener in opposite corners, paths shorter than %g s x %g m/s\n",
         room[0], room[1], room[2], room[3], room[4]);
  printf("order  image sources  up to this order\n");
  for (k = 0; k <= order; ++k) {
    /* The weights are the room's lengths, the radius's two factors the
     * time and the speed of sound, max_shell the order. */
    const int64_t up_to = count_reflections_shoebox_test((int32_t)k, room[0], room[1], room[2], room[3], room[4]);
    printf("%5ld  %13" PRId64 "  %16" PRId64 "\n", k, up_to - before, up_to);
    before = up_to;
  }
  return 0;
}
