// SPDX-License-Identifier: MIT
// --help of a Google Benchmark program: its own usage first, then Google
// Benchmark's flags (benchmark::Initialize prints them and exits 0).
#ifndef COUNT_REFLECTIONS_BENCH_USAGE_H
#define COUNT_REFLECTIONS_BENCH_USAGE_H

#include <cstdio>
#include <cstring>

// With -h or --help alone, prints `usage` and leaves --help for
// benchmark::Initialize.
inline void print_usage_before_benchmark_flags(int argc, char** argv, const char* usage) {
  if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) return;
  std::fputs(usage, stdout);
  std::fputs("\nGoogle Benchmark's flags:\n\n", stdout);
  std::fflush(stdout);
  static char help[] = "--help";
  argv[1] = help;
}

#endif
