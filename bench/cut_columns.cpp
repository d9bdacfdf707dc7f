// SPDX-License-Identifier: MIT
// Exact tests per cut column, from the instrumented test-only build.
//
//     build-bench/bench/cut_columns [--help]
//
// A cut column is a pair of odd magnitudes (a, b) whose column the
// ellipsoid, not the octahedron, ends: its limit c is at least 1 and below
// the cap.  They are counted here by a plain search of every column, for
// rows along x (every shape below reaches least far along x, so the
// methods' rows run along x too).
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "method/ellipsoid.h"
#include "testing/testing.h"
#include "usage.h"

namespace {

namespace cr = count_reflections_detail;

uint64_t cut_columns(int64_t n, double sx, double sy, double sz, double radius) {
  const cr::ellipsoid e = cr::make_ellipsoid(sx, sy, sz, radius, 1.0);
  auto inside = [&](int64_t i, int64_t j, int64_t k) {
    return cr::strictly_inside(e, double(2 * i + 1), double(2 * j + 1), double(2 * k + 1));
  };
  uint64_t cut = 0;
  for (int64_t i = 0; 2 * i <= n; ++i) {
    for (int64_t j = 0; 2 * i + 2 * j <= n; ++j) {
      const int64_t cap = (n - 2 * i - 2 * j) / 2;
      if (!inside(i, j, 0)) break;   // this column and the rest of the row are empty
      if (inside(i, j, cap)) continue;  // full
      ++cut;
    }
  }
  return cut;
}

}  // namespace

int main(int argc, char** argv) {
  const char usage[] =
      "usage: cut_columns [--help]\n"
      "\n"
      "Prints doc/performance.md's table of exact tests per cut column, for the run loop\n"
      "alone and for the kernels, counted by the instrumented test-only build, for\n"
      "sphere_inside, grazing and sphere_0.65 at max_shell 400, 4000 and 16000.\n";
  if (bench_usage::asks_for_help(argc, argv)) return bench_usage::print_help(usage);
  if (argc != 1) bench_usage::reject("cut_columns", "no arguments but --help: " + bench_usage::quoted(argv[1]));
  struct shape {
    const char* name;
    double sy, sz, radius_per_shell;
  } const shapes[] = {{"sphere_inside", 1, 1, 1 / 1.8}, {"grazing", 0.999, 0.996, 0.58}, {"sphere_0.65", 1, 1, 0.65}};
  std::printf("| shape | max_shell | cut columns | tests, run loop alone | tests per cut column, run loop alone | tests, kernels | "
              "tests per cut column | units per cut column |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const shape& s : shapes) {
    for (int32_t n : {400, 4000, 16000}) {
      const double radius = n * s.radius_per_shell;
      uint64_t alone = 0, tests = 0, levels = 0, columns = 0;
      cr::testing_method run_loop;
      run_loop.choice = cr::kernel::run_loop_alone;
      run_loop.tests = &alone;
      cr::testing_method product;
      product.refuses_avx512 = true;  // the AVX2 path, as the instruction table: the same figures on every AVX2 host
      product.tests = &tests;
      product.levels = &levels;
      product.columns = &columns;
      const int64_t a = cr::count_with(run_loop, n, 1, s.sy, s.sz, radius, 1);
      const int64_t b = cr::count_with(product, n, 1, s.sy, s.sz, radius, 1);
      if (a != b) return 1;
      const double cut = double(cut_columns(n, 1, s.sy, s.sz, radius));
      std::printf("| %s | %d | %.0f | %llu | %.2f | %llu | %.2f | %.2f |\n", s.name, n, cut,
                  (unsigned long long)alone, alone / cut, (unsigned long long)tests, tests / cut,
                  (levels + columns) / cut);
    }
  }
  return 0;
}
