// SPDX-License-Identifier: MIT
// The exported count (through dlopen of the built library) beside the
// methods it is measured against, on the same inputs in the same run:
//   exported    the shipped library, as a host calls it;
//   run_loop_alone  the run loop alone, the method before the kernels;
//   sse2, avx2, avx512  that kernel wherever it applies (where the CPU has it);
//               (each a copy of the library built to take that one path,
//               loaded and called as the shipped one is)
//   eight_pass  the definition, where it finishes in reasonable time;
//   baseline    another build of the library, when COUNT_REFLECTIONS_BASELINE
//               names one.
// bench/ratios.py turns the JSON output into the table of doc/performance.md.
//
//     count_benchmark [--by-hand] --shapes
//
// prints every shape's call (name, max_shell, the three weights and the
// radius as hex floats; radius_scale is 1), for bench/instructions.py.
// --by-hand, first, takes the calls of minutes instead (the largest sphere
// whose count fits), which no test and no default run makes:
//
//     count_benchmark --by-hand --benchmark_filter='^exported/'
// --help prints this program's usage, then Google Benchmark's flags.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "testing/eight_pass.h"
#include "testing/testing.h"  // avx2_available, avx512_available
#include "usage.h"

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
  bool slow = false;         // seconds a call: one iteration a repetition
  bool by_hand = false;      // minutes a call: only with --by-hand
};

// The unit sphere of radius R three ways, each with max_shell 2R and about
// the same count: plainly (weights 1, radius R); with the threshold
// infinite, the weights scaled so that S overflows at R (sqrt(DBL_MAX)/R);
// and with weights 1e-160, whose squares are subnormal, and radius
// 1e-160 R.
shape plain_sphere(const char* name, double r, bool slow) { return {name, 1, 1, 1, 0, r, {int64_t(2 * r)}, 0, slow}; }
shape overflow_sphere(const char* name, double r, bool slow) {
  const double w = std::sqrt(DBL_MAX) / r;
  return {name, w, w, w, 0, inf, {int64_t(2 * r)}, 0, slow};
}
shape subnormal_sphere(const char* name, double r, bool slow) {
  return {name, 1e-160, 1e-160, 1e-160, 0, 1e-160 * r, {int64_t(2 * r)}, 0, slow};
}

const std::vector<int64_t> sizes = {100, 400, 1000, 4000, 16000};

const std::vector<shape>& shapes() {
  static const std::vector<shape> all = {
      // Where the ellipsoid cuts the columns.
      {"sphere_inside", 1, 1, 1, 1 / 1.8, 0, sizes, 400},
      {"grazing", 1, 0.999, 0.996, 0.58, 0, sizes, 400},
      {"sphere_0.65", 1, 1, 1, 0.65, 0, sizes, 400},
      {"general", 1, 1.3, 0.7, 1.0, 0, sizes, 400},
      {"elongated", 1, 0.05, 3, 1.0, 0, sizes, 400},
      // The general shape reaching farthest along x, not least.
      {"general_rising", 0.9, 1.1, 1.3, 1.0, 0, sizes, 400},
      {"zero_weight", 1, 1.3, 0, 1.0, 0, sizes, 400},
      {"sphere_radius_100000", 1, 1, 1, 0, 100000, {180000}, 0, true},
      // The two slow paths, each beside the plain sphere of the same count.
      plain_sphere("sphere_2000", 2000, false),
      overflow_sphere("overflow_2000", 2000, false),
      subnormal_sphere("subnormal_2000", 2000, false),
      plain_sphere("sphere_22000", 22000, false),
      overflow_sphere("overflow_22000", 22000, true),
      subnormal_sphere("subnormal_22000", 22000, true),
      // Where the octahedron bounds them, and the smallest calls.
      {"octahedron", 1, 1, 1, inf, 0, {100, 400, 100000, 2147483647}, 400},
      {"bounded_radius_400", 1, 1.3, 0.7, 0, 400, {1200, 2147483647}, 0},
      {"small", 1, 1.3, 0.7, 1.0, 0, {0, 1, 2, 3}, 3},
      {"bounded_radius_2", 1, 1.3, 0.7, 0, 2, {2147483647}, 0},
      // The largest sphere whose count fits in int64_t (9,202,772,079,953,978,048
      // points; radius 1.31e6 passes INT64_MAX): about half a minute a call
      // exported with AVX-512, and minutes on the run loop alone.
      {"largest_sphere", 1, 1, 1, 0, 1.3e6, {2600000}, 0, true, true},
  };
  return all;
}

double radius_of(const shape& s, int64_t shell) {
  return s.fixed_radius != 0 ? s.fixed_radius : double(shell) * s.radius_per_shell;
}

void run(benchmark::State& state, count_fn fn, const shape& s) {
  const auto n = static_cast<int32_t>(state.range(0));
  const double radius = radius_of(s, n);
  int64_t result = 0;
  for (auto _ : state) {
    result = fn(n, s.sx, s.sy, s.sz, radius, 1.0);
    benchmark::DoNotOptimize(result);
  }
  state.counters["count"] = static_cast<double>(result);
}

struct method {
  std::string name;
  count_fn fn;
  bool eight_pass;
};

// Shape by shape, each call once per method in turn, `rounds` times over:
// one round of every method runs before the next, so that a drift of the
// machine's speed falls on all methods alike.  (Google Benchmark's own
// --benchmark_repetitions runs one benchmark's repetitions together.)
void register_all(const std::vector<method>& methods, int rounds, bool by_hand) {
  for (const shape& s : shapes()) {
    if (s.by_hand != by_hand) continue;
    for (int64_t shell : s.shells) {
      for (int round = 0; round < rounds; ++round) {
        for (const method& m : methods) {
          if (m.eight_pass && shell > s.eight_pass_up_to) continue;
          auto* b = benchmark::RegisterBenchmark((m.name + "/" + s.name).c_str(), run, m.fn, s)->Arg(shell);
          b->Unit(shell < 50 || shell > 1000000 ? benchmark::kNanosecond : benchmark::kMicrosecond);
          if (s.slow || m.eight_pass) b->Iterations(1);
          // The least time of the repetitions: the machine's noise only adds.
          b->ComputeStatistics("min", [](const std::vector<double>& v) {
            double least = v.front();
            for (double x : v) least = x < least ? x : least;
            return least;
          });
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench_usage::print_usage_before_benchmark_flags(argc, argv,
      "usage: count_benchmark --shapes\n"
      "       count_benchmark [--by-hand] [--rounds=N] [Google Benchmark flags...]\n"
      "\n"
      "Times the exported function (the built library, through dlopen) beside the run\n"
      "loop alone, each kernel forced, the eight-pass count where it is quick and, when\n"
      "COUNT_REFLECTIONS_BASELINE names a library, that baseline, on every shape.\n"
      "--shapes prints each shape's call (name, max_shell, the weights and the radius\n"
      "as hex floats; radius_scale 1); --rounds=N (first) runs every call N times\n"
      "over, interleaved, as bench/ratios.py asks; --by-hand (first) takes the calls\n"
      "of minutes instead (the largest sphere whose count fits), run by hand only.\n");
  // --by-hand (first): the calls of minutes instead of the others.
  const bool by_hand = argc > 1 && std::strcmp(argv[1], "--by-hand") == 0;
  if (by_hand) {
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc == 2 && std::strcmp(argv[1], "--shapes") == 0) {
    for (const shape& s : shapes()) {
      if (s.by_hand != by_hand) continue;
      for (int64_t shell : s.shells)
        std::printf("%s %lld %a %a %a %a\n", s.name, static_cast<long long>(shell), s.sx, s.sy, s.sz, radius_of(s, shell));
    }
    return 0;
  }
  // --rounds=N (before Google Benchmark's flags): N interleaved runs of
  // every benchmark, reported under the same name.
  int rounds = 1;
  if (argc > 1 && std::strncmp(argv[1], "--rounds=", 9) == 0) {
    rounds = static_cast<int>(bench_usage::positive("count_benchmark", "--rounds", argv[1] + 9, 1000));
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  std::vector<method> methods = {{"exported", load(COUNT_REFLECTIONS_BUILT_LIBRARY), false},
                                 {"run_loop_alone", load(COUNT_REFLECTIONS_run_loop_alone_LIBRARY), false},
                                 {"sse2", load(COUNT_REFLECTIONS_sse2_LIBRARY), false}};
  if (cr::avx2_available()) methods.push_back({"avx2", load(COUNT_REFLECTIONS_avx2_LIBRARY), false});
  if (cr::avx512_available()) methods.push_back({"avx512", load(COUNT_REFLECTIONS_avx512_LIBRARY), false});
  methods.push_back({"eight_pass", cr::count_eight_pass, true});
  if (const char* baseline = std::getenv("COUNT_REFLECTIONS_BASELINE"); baseline && *baseline)
    methods.push_back({"baseline", load(baseline), false});
  register_all(methods, rounds, by_hand);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;  // it names the flag
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
