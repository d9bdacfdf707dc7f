// SPDX-License-Identifier: MIT
// Loads one build of the library and calls the exported count, as a host
// does, for bench/instructions.py to run under callgrind:
//
//     one_call LIBRARY [--calls K] [--time] MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE
//     one_call --help
//
// The library is loaded with RTLD_NOW, so that no symbol is bound lazily
// inside the first call.  The call is made K times (1 by default) and its
// count printed; with --time the least seconds of one call follow it
// (bench/instructions.py uses that to skip calls too slow for valgrind).
// The numbers are read strictly, in build/host's grammar (bench/usage.h):
// hex floats (%a) and "inf" pass exactly, and anything malformed or out of
// range is named and refused with exit status 2.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "usage.h"

namespace {

using count_fn = int64_t (*)(int32_t, double, double, double, double, double);

const char usage_text[] =
    "usage: one_call LIBRARY [--calls K] [--time] MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE\n"
    "       one_call --help\n"
    "\n"
    "Loads LIBRARY (RTLD_NOW), calls count_reflections_shoebox_test K times (1 by\n"
    "default, at most 1000000) and prints the count; with --time, the least seconds\n"
    "of one call follow it.  The numbers are build/host's: MAX_SHELL a decimal\n"
    "integer within int32, the reals decimal, hex floats (exact), inf or nan.\n"
    "For bench/instructions.py, which runs it under callgrind.\n";

const char program[] = "one_call";

}  // namespace

int main(int argc, char** argv) {
  namespace u = bench_usage;
  if (u::asks_for_help(argc, argv)) return u::print_help(usage_text);
  if (argc < 2) u::reject(program, "give LIBRARY and the six numbers (see --help)");
  if (argv[1][0] == '-') u::reject(program, "LIBRARY: a path, not an option: " + u::quoted(argv[1]) + " (see --help)");
  long calls = 1;
  bool timed = false;
  int i = 2;
  // Options start with "--" (a negative number has one '-').
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--time") == 0) {
      timed = true;
    } else if (std::strcmp(argv[i], "--calls") == 0) {
      if (i + 1 == argc) u::reject(program, "--calls needs a count");
      calls = u::positive(program, "--calls", argv[++i], 1000000);
    } else {
      u::reject(program, "unknown option " + u::quoted(argv[i]) + " (see --help)");
    }
  }
  if (argc - i != 6)
    u::reject(program, "expected six numbers, got " + std::to_string(argc - i) + " (see --help)");
  const u::call call = u::call_of(program, argv + i);
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void* symbol = handle != nullptr ? dlsym(handle, "count_reflections_shoebox_test") : nullptr;
  if (symbol == nullptr) {
    std::fprintf(stderr, "%s: cannot load count_reflections_shoebox_test from %s\n", program, argv[1]);
    return 1;
  }
  const auto fn = reinterpret_cast<count_fn>(symbol);
  const double* a = call.reals;
  int64_t count = 0;
  double least = 0;
  for (long c = 0; c < calls; ++c) {
    const auto start = std::chrono::steady_clock::now();
    count = fn(call.max_shell, a[0], a[1], a[2], a[3], a[4]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (c == 0 || took.count() < least) least = took.count();
  }
  if (timed) {
    std::printf("%lld %.9g\n", static_cast<long long>(count), least);
  } else {
    std::printf("%lld\n", static_cast<long long>(count));
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
