// SPDX-License-Identifier: MIT
// The exported count (through dlopen of the built library) beside the
// eight-pass count that defines it, and beside a baseline build of the
// library when COUNT_REFLECTIONS_BASELINE names one, on the same inputs in
// the same run.  bench/ratios.py turns the JSON output into the README's
// table.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "eight_pass.h"

namespace {

using count_fn = int64_t (*)(int32_t, double, double, double, double, double);

count_fn load(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void* symbol = handle != nullptr ? dlsym(handle, "count_reflections_shoebox_test") : nullptr;
  if (symbol == nullptr) {
    std::fprintf(stderr, "cannot load count_reflections_shoebox_test from %s\n", path);
    std::exit(1);
  }
  return reinterpret_cast<count_fn>(symbol);
}

constexpr double inf = std::numeric_limits<double>::infinity();

struct shape {
  const char* name;
  double sx, sy, sz;
  double radius_per_shell;  // radius = max_shell * this, unless fixed_radius is set
  double fixed_radius;
  std::vector<int64_t> shells;
  int64_t eight_pass_up_to;  // the eight-pass count only where it is quick enough
};

const std::vector<shape>& shapes() {
  static const std::vector<shape> all = {
      {"general", 1, 1.3, 0.7, 1.0, 0, {50, 100, 200, 400, 1000, 10000, 100000}, 400},
      {"sphere_inside", 1, 1, 1, 1 / 1.8, 0, {50, 100, 200, 400, 1000, 2000, 4000, 8000}, 400},
      {"octahedron", 1, 1, 1, inf, 0,
       {50, 100, 200, 400, 1000, 100000, 1600000, 2000000, 2147483647}, 400},
      {"bounded_radius_400", 1, 1.3, 0.7, 0, 400, {400, 1200, 2147483647}, 0},
      // The smallest calls: a few points, where the call's fixed cost shows.
      {"small", 1, 1.3, 0.7, 1.0, 0, {0, 1, 2, 3}, 3},
      {"bounded_radius_2", 1, 1.3, 0.7, 0, 2, {2147483647}, 0},
  };
  return all;
}

void run(benchmark::State& state, count_fn fn, const shape& s) {
  const auto n = static_cast<int32_t>(state.range(0));
  const double radius = s.fixed_radius != 0 ? s.fixed_radius : n * s.radius_per_shell;
  int64_t result = 0;
  for (auto _ : state) {
    result = fn(n, s.sx, s.sy, s.sz, radius, 1.0);
    benchmark::DoNotOptimize(result);
  }
  state.counters["count"] = static_cast<double>(result);
}

benchmark::TimeUnit unit_for(int64_t shell) {
  return shell < 50 ? benchmark::kNanosecond : benchmark::kMicrosecond;
}

void register_method(const std::string& method, count_fn fn, bool eight_pass) {
  for (const shape& s : shapes()) {
    for (int64_t shell : s.shells) {
      if (eight_pass && shell > s.eight_pass_up_to) continue;
      benchmark::RegisterBenchmark((method + "/" + s.name).c_str(), run, fn, s)
          ->Arg(shell)
          ->Unit(eight_pass && shell >= 50 ? benchmark::kMillisecond : unit_for(shell));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_method("eight_pass", count_reflections_detail::count_eight_pass, true);
  register_method("fast", load(COUNT_REFLECTIONS_BUILT_LIBRARY), false);
  if (const char* baseline = std::getenv("COUNT_REFLECTIONS_BASELINE"); baseline && *baseline)
    register_method("baseline", load(baseline), false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
