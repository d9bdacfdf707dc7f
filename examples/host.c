/* SPDX-License-Identifier: MIT */
/*
 * host: load count_reflections at run time and print one count.
 *
 *   host [--library PATH] [MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE]
 *
 * With no numbers it makes the call max_shell 1, weights 1 1 1, radius 2,
 * radius_scale 1, which prints 7.
 */
#include <dlfcn.h>
#include <errno.h>
#include <inttypes.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef COUNT_REFLECTIONS_DEFAULT_LIBRARY
#define COUNT_REFLECTIONS_DEFAULT_LIBRARY "./libcount_reflections.so"
#endif

typedef int64_t (*count_fn)(int32_t, double, double, double, double, double);

static int usage(const char *program, const char *problem) {
  if (problem != NULL) fprintf(stderr, "%s: %s\n", program, problem);
  fprintf(stderr,
          "usage: %s [--library PATH] [MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE]\n"
          "  MAX_SHELL is a 32-bit integer; the other five are real numbers (nan, inf allowed).\n"
          "  With no numbers: 1 1 1 1 2 1, which prints 7.\n"
          "  PATH defaults to %s\n",
          program, COUNT_REFLECTIONS_DEFAULT_LIBRARY);
  return 2;
}

static int parse_int32(const char *text, int32_t *out) {
  char *end = NULL;
  long long value;
  errno = 0;
  value = strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return 0;
  *out = (int32_t)value;
  return 1;
}

static int parse_double(const char *text, double *out) {
  char *end = NULL;
  errno = 0;
  *out = strtod(text, &end);
  /* Overflow to infinity is accepted as infinity; junk is not. */
  return end != text && *end == '\0';
}

int main(int argc, char **argv) {
  const char *program = argc > 0 ? argv[0] : "host";
  const char *library = COUNT_REFLECTIONS_DEFAULT_LIBRARY;
  int32_t max_shell = 1;
  double reals[5] = {1.0, 1.0, 1.0, 2.0, 1.0};
  int first = 1;
  void *handle;
  count_fn count;
  int i;

  if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    usage(program, NULL);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--library") == 0) {
    if (argc < 3) return usage(program, "--library needs a path");
    library = argv[2];
    first = 3;
  }
  if (argc - first != 0 && argc - first != 6) return usage(program, "give all six numbers or none");
  if (argc - first == 6) {
    if (!parse_int32(argv[first], &max_shell))
      return usage(program, "MAX_SHELL must be an integer from -2147483648 to 2147483647");
    for (i = 0; i < 5; ++i)
      if (!parse_double(argv[first + 1 + i], &reals[i])) return usage(program, "not a real number");
  }

  handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "%s: cannot load %s: %s\n", program, library, dlerror());
    return 1;
  }
  *(void **)(&count) = dlsym(handle, "count_reflections_shoebox_test");
  if (count == NULL) {
    fprintf(stderr, "%s: %s has no count_reflections_shoebox_test: %s\n", program, library, dlerror());
    dlclose(handle);
    return 1;
  }
  printf("%" PRId64 "\n", count(max_shell, reals[0], reals[1], reals[2], reals[3], reals[4]));
  dlclose(handle);
  return 0;
}
