// SPDX-License-Identifier: MIT
// The saturation bounds of one call alone (src/method/saturation.h), for the cost of
// the decision where the count itself takes minutes:
//
//     bound_cost MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE
//     bound_cost --help
//
// prints whether the gate lets the call try, the verdict, and the bounds in
// points; under callgrind, --toggle-collect=decide counts the instructions of
// the gate and the passes only (the reaches come before, as in the library).
// The numbers are read strictly, in build/host's grammar (bench/usage.h):
// hex floats and "inf" pass exactly; anything else is refused, named.
#include <cstdio>
#include <string>

#include "count/fast_count.h"
#include "usage.h"

namespace {

namespace cr = count_reflections_detail;

template <bool z_is_row>
__attribute__((noinline)) cr::saturation_verdict decide(int64_t n, const cr::search_axes& axes, int64_t row,
                                                        int64_t run, int64_t column) {
  if (!cr::may_saturate(n, row, run, column)) return {false, 0, ~cr::wide(0)};
  return cr::saturation<z_is_row>(n, axes, {row, run, column});
}

const char usage_text[] =
    "usage: bound_cost MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE\n"
    "       bound_cost --help\n"
    "\n"
    "Prints whether the saturation bounds' gate lets the call try, their verdict and\n"
    "the bounds in points; under callgrind, --toggle-collect=decide counts the\n"
    "instructions of the gate and the passes alone.  The numbers are build/host's:\n"
    "MAX_SHELL a decimal integer within int32, the reals decimal, hex floats, inf\n"
    "or nan.\n";

}  // namespace

int main(int argc, char** argv) {
  namespace u = bench_usage;
  const char program[] = "bound_cost";
  if (u::asks_for_help(argc, argv)) return u::print_help(usage_text);
  if (argc != 7) u::reject(program, "expected six numbers, got " + std::to_string(argc - 1) + " (see --help)");
  const u::call call = u::call_of(program, argv + 1);
  const int64_t n = call.max_shell;
  const double* a = call.reals;
  const cr::ellipsoid e = cr::make_ellipsoid(a[0], a[1], a[2], a[3], a[4]);
  auto inside = [&](int64_t i, int64_t j, int64_t k) {
    return cr::strictly_inside(e, cr::odd_magnitude(i), cr::odd_magnitude(j), cr::odd_magnitude(k));
  };
  if (n < 6 || !inside(0, 0, 0)) {
    std::printf("no bounds: max_shell below 6 or nothing inside\n");
    return 0;
  }
  const int64_t rx = cr::gallop_up(0, n / 2, [&](int64_t h) { return inside(h, 0, 0); });
  const int64_t ry = cr::gallop_up(0, n / 2, [&](int64_t h) { return inside(0, h, 0); });
  const int64_t rz = cr::gallop_up(0, n / 2, [&](int64_t h) { return inside(0, 0, h); });
  // The roles of fast_count.h's count_inside.
  const cr::saturation_verdict v =
      rz < rx && rz < ry ? decide<true>(n, {e.sz2, e.sx2, e.sy2, e.threshold}, rz, rx, ry)
      : ry < rx          ? decide<false>(n, {e.sy2, e.sx2, e.sz2, e.threshold}, ry, rx, rz)
                         : decide<false>(n, {e.sx2, e.sy2, e.sz2, e.threshold}, rx, ry, rz);
  std::printf("reaches %lld %lld %lld: %s, lower %.6e, upper %.6e points\n", static_cast<long long>(rx),
              static_cast<long long>(ry), static_cast<long long>(rz), v.saturated ? "saturated" : "undecided",
              static_cast<double>(v.lower), static_cast<double>(v.upper));
  return 0;
}
