// SPDX-License-Identifier: MIT
// The exported count (through dlopen of the built library) beside the
// methods it is measured against, on the same inputs in the same run:
//   exported    the shipped library, as a host calls it;
//   today       the run loop alone, the method before the kernels;
//   sse2, avx2  that kernel wherever it applies;
//               (each a copy of the library built to take that one path,
//               loaded and called as the shipped one is)
//   eight_pass  the definition, where it finishes in reasonable time;
//   baseline    another build of the library, when COUNT_REFLECTIONS_BASELINE
//               names one.
// bench/ratios.py turns the JSON output into the README's table.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "eight_pass.h"
#include "testing.h"  // avx2_available

namespace {

using count_fn = int64_t (*)(int32_t, double, double, double, double, double);
namespace cr = count_reflections_detail;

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

const std::vector<int64_t> sizes = {100, 400, 1000, 4000, 16000};

const std::vector<shape>& shapes() {
  static const std::vector<shape> all = {
      // Where the ellipsoid cuts the columns.
      {"sphere_inside", 1, 1, 1, 1 / 1.8, 0, sizes, 400},
      {"grazing", 1, 0.999, 0.996, 0.58, 0, sizes, 400},
      {"sphere_0.65", 1, 1, 1, 0.65, 0, sizes, 400},
      {"general", 1, 1.3, 0.7, 1.0, 0, sizes, 400},
      {"elongated", 1, 0.05, 3, 1.0, 0, sizes, 400},
      {"zero_weight", 1, 1.3, 0, 1.0, 0, sizes, 400},
      {"sphere_radius_100000", 1, 1, 1, 0, 100000, {180000}, 0},
      // Where the octahedron bounds them, and the smallest calls.
      {"octahedron", 1, 1, 1, inf, 0, {100, 400, 100000, 2147483647}, 400},
      {"bounded_radius_400", 1, 1.3, 0.7, 0, 400, {1200, 2147483647}, 0},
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

void register_method(const std::string& method, count_fn fn, bool eight_pass) {
  for (const shape& s : shapes()) {
    for (int64_t shell : s.shells) {
      if (eight_pass && shell > s.eight_pass_up_to) continue;
      auto* b = benchmark::RegisterBenchmark((method + "/" + s.name).c_str(), run, fn, s)->Arg(shell);
      b->Unit(shell < 50 || shell > 1000000 ? benchmark::kNanosecond : benchmark::kMicrosecond);
      if (s.fixed_radius == 100000 || eight_pass) b->Iterations(1);  // seconds a call
      // The least time of the repetitions: the machine's noise only adds.
      b->ComputeStatistics("min", [](const std::vector<double>& v) {
        double least = v.front();
        for (double x : v) least = x < least ? x : least;
        return least;
      });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_method("exported", load(COUNT_REFLECTIONS_BUILT_LIBRARY), false);
  register_method("today", load(COUNT_REFLECTIONS_run_loop_alone_LIBRARY), false);
  register_method("sse2", load(COUNT_REFLECTIONS_sse2_LIBRARY), false);
  if (cr::avx2_available()) register_method("avx2", load(COUNT_REFLECTIONS_avx2_LIBRARY), false);
  register_method("eight_pass", cr::count_eight_pass, true);
  if (const char* baseline = std::getenv("COUNT_REFLECTIONS_BASELINE"); baseline && *baseline)
    register_method("baseline", load(baseline), false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
