// SPDX-License-Identifier: MIT
// Loads one build of the library and calls the exported count, as a host
// does, for bench/instructions.py to run under callgrind:
//
//     one_call LIBRARY [--calls K] [--time] MAX_SHELL SX SY SZ RADIUS RADIUS_SCALE
//     one_call --help
//
// The library is loaded with RTLD_NOW, so that no symbol is bound lazily
// inside the first call.  The call is made K times (1 by default) and its
// count printed; with --time the least seconds of one call follow it
// (bench/instructions.py uses that to skip calls too slow for valgrind).
// The reals are read with strtod, so hex floats (%a) and "inf" pass exactly.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using count_fn = int64_t (*)(int32_t, double, double, double, double, double);

const char usage_text[] =
    "usage: one_call LIBRARY [--calls K] [--time] MAX_SHELL SX SY SZ RADIUS RADIUS_SCALE\n"
    "       one_call --help\n"
    "\n"
    "Loads LIBRARY (RTLD_NOW), calls count_reflections_shoebox_test K times (1 by\n"
    "default) and prints the count; with --time, the least seconds of one call\n"
    "follow it.  The reals are read with strtod (hex floats and inf pass exactly).\n"
    "For bench/instructions.py, which runs it under callgrind.\n";

[[noreturn]] void usage() {
  std::fputs(usage_text, stderr);
  std::exit(2);
}

double real_of(const char* s) {
  char* end = nullptr;
  const double x = std::strtod(s, &end);
  if (end == s || *end != '\0') usage();
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage_text, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc < 2 || argv[1][0] == '-') usage();
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void* symbol = handle != nullptr ? dlsym(handle, "count_reflections_shoebox_test") : nullptr;
  if (symbol == nullptr) {
    std::fprintf(stderr, "cannot load count_reflections_shoebox_test from %s\n", argv[1]);
    return 1;
  }
  const auto fn = reinterpret_cast<count_fn>(symbol);
  long calls = 1;
  bool timed = false;
  int i = 2;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--time") == 0) {
      timed = true;
    } else if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
      calls = std::strtol(argv[++i], nullptr, 10);
      if (calls < 1) usage();
    } else {
      usage();
    }
  }
  if (argc - i != 6) usage();
  const long shell = std::strtol(argv[i], nullptr, 10);
  const auto n = static_cast<int32_t>(shell);
  const double a[5] = {real_of(argv[i + 1]), real_of(argv[i + 2]), real_of(argv[i + 3]), real_of(argv[i + 4]),
                       real_of(argv[i + 5])};
  int64_t count = 0;
  double least = 0;
  for (long c = 0; c < calls; ++c) {
    const auto start = std::chrono::steady_clock::now();
    count = fn(n, a[0], a[1], a[2], a[3], a[4]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (c == 0 || took.count() < least) least = took.count();
  }
  if (timed) {
    std::printf("%lld %.9g\n", static_cast<long long>(count), least);
  } else {
    std::printf("%lld\n", static_cast<long long>(count));
  }
  return 0;
}
