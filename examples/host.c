/* SPDX-License-Identifier: MIT */
/*
 * host: load count_reflections at run time and print one count.
 *
 *   host [--library PATH] [--] [MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE]
 *
 * With no numbers it makes the call max_shell 1, weights 1 1 1, radius 2,
 * radius_scale 1, which prints 7.
 *
 * The command line's grammar is the same as that of
 * `python3 -m count_reflections` (python/count_reflections/__init__.py), and
 * both are run against one table of cases (tests/host/command_line_cases.txt):
 *
 *   MAX_SHELL  [+-]?[0-9]+, from -2147483648 to 2147483647
 *   a real     [+-]? followed by a decimal (1, 1., .5, 1.5e-3), a hex float
 *              (0x1.8p+1, 0x1.8, 0X.8P-3), inf, infinity or nan (any case);
 *              a decimal beyond double range rounds to an infinity or zero
 *              as IEEE 754 rounding does, and so does a hex float
 *
 * Nothing else is a number: no spaces, no underscores, no other digits,
 * no nan(...).  An argument that starts with '-' is an option unless it is
 * a real or its '-' is followed by a digit or a point (then it is a number,
 * well formed or not: -1x and -.e1 are malformed numbers); `--` ends the
 * options.  A rejected argument is named in a one-line message with exit
 * status 2; a library that cannot be loaded, or an output that cannot be
 * written (a full disk, a closed pipe: SIGPIPE is ignored), gives exit
 * status 1.
 *
 * The library is found as the Python command line finds it: --library
 * PATH, else the environment variable COUNT_REFLECTIONS_LIBRARY when it is
 * set and not empty, else the library of the build that made this host.
 */
#include <dlfcn.h>
#include <errno.h>
#include <inttypes.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef COUNT_REFLECTIONS_DEFAULT_LIBRARY
#define COUNT_REFLECTIONS_DEFAULT_LIBRARY "./libcount_reflections.so"
#endif

typedef int64_t (*count_fn)(int32_t, double, double, double, double, double);

static const char *program = "host";
static const char *const names[6] = {"MAX_SHELL", "SCALE_X", "SCALE_Y", "SCALE_Z", "RADIUS", "RADIUS_SCALE"};

static const char help[] =
    "usage: %s [--library PATH] [--] [MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE]\n"
    "\n"
    "Prints the number of integer points (X, Y, Z) with |X| + |Y| + |Z| <= MAX_SHELL\n"
    "whose odd-coordinate image lies strictly inside the ellipsoid given by the\n"
    "weights SCALE_X, SCALE_Y, SCALE_Z and the radius RADIUS * RADIUS_SCALE.\n"
    "With no numbers: 1 1 1 1 2 1, which prints 7.\n"
    "\n"
    "MAX_SHELL is a decimal integer from -2147483648 to 2147483647. The other five\n"
    "are reals: decimal (1.5e-3), hex floats (0x1.8p+1), inf, infinity or nan, each\n"
    "with an optional sign; nothing else (no spaces or underscores).\n"
    "\n"
    "  --library PATH  load the library from PATH (else COUNT_REFLECTIONS_LIBRARY,\n"
    "                  then %s)\n"
    "  -h, --help      show this help and exit\n"
    "  --              end the options (for arguments that start with '-')\n";

/* The argument as the message shows it: printable ASCII as itself, any
 * other byte (and the quote and backslash) as \xNN, so the message stays
 * one line. */
static void put_quoted(const char *text) {
  const unsigned char *p;
  fputc('\'', stderr);
  for (p = (const unsigned char *)text; *p != '\0'; ++p) {
    if (*p >= 0x20 && *p < 0x7f && *p != '\\' && *p != '\'')
      fputc(*p, stderr);
    else
      fprintf(stderr, "\\x%02x", *p);
  }
  fputc('\'', stderr);
}

/* "host: WHAT 'TEXT'" (TEXT omitted when NULL), exit status 2. */
static int reject(const char *what, const char *text, const char *after) {
  fprintf(stderr, "%s: %s", program, what);
  if (text != NULL) put_quoted(text);
  fprintf(stderr, "%s\n", after);
  return 2;
}

static int is_digit(int c, int hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

/* ASCII case-insensitive equality with a lower-case word. */
static int is_word(const char *text, const char *word) {
  for (; *word != '\0'; ++text, ++word) {
    int c = (unsigned char)*text;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c != *word) return 0;
  }
  return *text == '\0';
}

static const char *skip_digits(const char *p, int hex, int *count) {
  *count = 0;
  while (is_digit((unsigned char)*p, hex)) ++p, ++*count;
  return p;
}

/* The grammar of a real (see the top of this file). */
static int is_real(const char *text) {
  const char *p = text;
  int hex, before, after = 0, exponent;
  if (*p == '+' || *p == '-') ++p;
  if (is_word(p, "inf") || is_word(p, "infinity") || is_word(p, "nan")) return 1;
  hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (hex) p += 2;
  p = skip_digits(p, hex, &before);
  if (*p == '.') p = skip_digits(p + 1, hex, &after);
  if (before + after == 0) return 0;
  if (*p == (hex ? 'p' : 'e') || *p == (hex ? 'P' : 'E')) {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    p = skip_digits(p, 0, &exponent);
    if (exponent == 0) return 0;
  }
  return *p == '\0';
}

/* An option starts with '-' and is no number: neither a real (-1, -inf)
 * nor a '-' before a digit or a point (-1x, -.e1: malformed numbers). */
static int is_option(const char *text) {
  return text[0] == '-' && !is_real(text) && !is_digit((unsigned char)text[1], 0) && text[1] != '.';
}

static int is_integer(const char *text) {
  int count;
  if (*text == '+' || *text == '-') ++text;
  return *skip_digits(text, 0, &count) == '\0' && count > 0;
}

/* 0 when accepted, else the exit status of the rejection. */
static int parse_max_shell(const char *text, int32_t *out) {
  long long value;
  if (!is_integer(text)) return reject("MAX_SHELL: not a decimal integer: ", text, "");
  errno = 0;
  value = strtoll(text, NULL, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    return reject("MAX_SHELL: outside int32 (-2147483648 to 2147483647): ", text, "");
  *out = (int32_t)value;
  return 0;
}

static int parse_real(const char *name, const char *text, double *out) {
  if (!is_real(text)) {
    char what[64];
    snprintf(what, sizeof what, "%s: not a real number: ", name);
    return reject(what, text, "");
  }
  /* Correctly rounded; beyond double range it rounds to an infinity or to
   * zero (ERANGE), which is the value. */
  *out = strtod(text, NULL);
  return 0;
}

/* Flushes standard output; a write error is exit status 1. */
static int finish_output(void) {
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "%s: cannot write the output: %s\n", program, strerror(errno));
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  const char *library = NULL; /* --library's path, if given */
  const char *numbers[6];
  int32_t max_shell = 1;
  double reals[5] = {1.0, 1.0, 1.0, 2.0, 1.0};
  int count = 0, options = 1, status, i;
  void *handle;
  count_fn function;

  /* A closed pipe is a write error (EPIPE), reported as any other, not a
   * silent death by SIGPIPE. */
  signal(SIGPIPE, SIG_IGN);
  if (argc > 0 && argv[0] != NULL && argv[0][0] != '\0') {
    const char *slash = strrchr(argv[0], '/');
    program = slash != NULL ? slash + 1 : argv[0];
  }
  for (i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (options && is_option(arg)) {
      if (strcmp(arg, "--") == 0) {
        options = 0;
      } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
        printf(help, program, COUNT_REFLECTIONS_DEFAULT_LIBRARY);
        return finish_output();
      } else if (strcmp(arg, "--library") == 0 || strncmp(arg, "--library=", 10) == 0) {
        if (arg[9] == '=') {
          library = arg + 10;
        } else if (i + 1 < argc) {
          library = argv[++i];
        } else {
          return reject("--library needs a path", NULL, "");
        }
        if (library[0] == '\0') return reject("--library: the path is empty", NULL, "");
      } else {
        return reject("unknown option ", arg, " (see --help)");
      }
    } else {
      if (count < 6) numbers[count] = arg;
      ++count;
    }
  }
  if (count != 0 && count != 6) {
    fprintf(stderr, "%s: expected six numbers or none, got %d (see --help)\n", program, count);
    return 2;
  }
  if (count == 6) {
    if ((status = parse_max_shell(numbers[0], &max_shell)) != 0) return status;
    for (i = 0; i < 5; ++i)
      if ((status = parse_real(names[i + 1], numbers[i + 1], &reals[i])) != 0) return status;
  }

  if (library == NULL) {
    const char *from_environment = getenv("COUNT_REFLECTIONS_LIBRARY");
    library = from_environment != NULL && from_environment[0] != '\0' ? from_environment
                                                                      : COUNT_REFLECTIONS_DEFAULT_LIBRARY;
  }
  handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "%s: cannot load %s: %s\n", program, library, dlerror());
    return 1;
  }
  *(void **)(&function) = dlsym(handle, "count_reflections_shoebox_test");
  if (function == NULL) {
    fprintf(stderr, "%s: %s has no symbol count_reflections_shoebox_test\n", program, library);
    dlclose(handle);
    return 1;
  }
  printf("%" PRId64 "\n", function(max_shell, reals[0], reals[1], reals[2], reals[3], reals[4]));
  dlclose(handle);
  return finish_output();
}
