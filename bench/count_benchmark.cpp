// The eight-pass count against the exported (fast) count, on the same
// inputs in the same run.  bench/ratios.py turns the JSON output into the
// speed-up table of the README.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "count_reflections_internal.h"

namespace {

using count_fn = int64_t (*)(int32_t, double, double, double, double, double);

count_fn exported_count() {
  static const count_fn fn = [] {
    void* handle = dlopen(COUNT_REFLECTIONS_BUILT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle != nullptr ? dlsym(handle, "count_reflections_shoebox_test") : nullptr;
    if (symbol == nullptr) {
      std::fprintf(stderr, "cannot load %s\n", COUNT_REFLECTIONS_BUILT_LIBRARY);
      std::abort();
    }
    return reinterpret_cast<count_fn>(symbol);
  }();
  return fn;
}

struct shape {
  double sx, sy, sz;
  double radius_per_shell;  // radius = max_shell * this; infinity for the octahedron
};

constexpr shape general{1, 1.3, 0.7, 1.0};
constexpr shape sphere_inside{1, 1, 1, 1 / 1.8};
constexpr shape octahedron{1, 1, 1, std::numeric_limits<double>::infinity()};

template <const shape& s, bool fast>
void count(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const double radius = n * s.radius_per_shell;
  int64_t result = 0;
  for (auto _ : state) {
    result = fast ? exported_count()(n, s.sx, s.sy, s.sz, radius, 1.0)
                  : count_reflections_detail::count_eight_pass(n, s.sx, s.sy, s.sz, radius, 1.0);
    benchmark::DoNotOptimize(result);
  }
  state.counters["count"] = static_cast<double>(result);
}

// A bounded ellipsoid (weights 1, 1.3, 0.7, radius 400) at growing shell
// limits: once the octahedron holds it, the cost no longer grows.
void bounded_ellipsoid(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  int64_t result = 0;
  for (auto _ : state) {
    result = exported_count()(n, general.sx, general.sy, general.sz, 400.0, 1.0);
    benchmark::DoNotOptimize(result);
  }
  state.counters["count"] = static_cast<double>(result);
}

void side_by_side(benchmark::internal::Benchmark* b) { b->RangeMultiplier(2)->Range(50, 400); }

}  // namespace

BENCHMARK_TEMPLATE(count, general, false)->Name("eight_pass/general")->Apply(side_by_side)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(count, general, true)->Name("fast/general")->Apply(side_by_side)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(count, sphere_inside, false)->Name("eight_pass/sphere_inside")->Apply(side_by_side)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(count, sphere_inside, true)->Name("fast/sphere_inside")->Apply(side_by_side)
    ->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(count, octahedron, false)->Name("eight_pass/octahedron")->Apply(side_by_side)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(count, octahedron, true)->Name("fast/octahedron")->Apply(side_by_side)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(1600000)->Arg(2000000)->Arg(2147483647)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(bounded_ellipsoid)->Name("fast/bounded_radius_400")->Arg(400)->Arg(1200)->Arg(2147483647)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
