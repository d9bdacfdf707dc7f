// SPDX-License-Identifier: MIT
// The saturation bounds of one call alone (src/method/saturation.h), for the cost of
// the decision where the count itself takes minutes:
//
//     bound_cost MAX_SHELL SX SY SZ RADIUS RADIUS_SCALE
//
// prints whether the gate lets the call try, the verdict, and the bounds in
// points; under callgrind, --toggle-collect=decide counts the instructions of
// the gate and the passes only (the reaches come before, as in the library).
// The reals are read with strtod, so hex floats and "inf" pass exactly.
#include <cstdio>
#include <cstdlib>

#include "method/fast_count.h"

namespace {

namespace cr = count_reflections_detail;

template <bool z_is_row>
__attribute__((noinline)) cr::saturation_verdict decide(int64_t n, const cr::search_axes& axes, int64_t row,
                                                        int64_t run, int64_t column) {
  if (!cr::may_saturate(n, row, run, column)) return {false, 0, ~cr::wide(0)};
  return cr::saturation<z_is_row>(n, axes, {row, run, column});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: bound_cost MAX_SHELL SX SY SZ RADIUS RADIUS_SCALE\n");
    return 2;
  }
  const int64_t n = std::strtol(argv[1], nullptr, 10);
  const cr::ellipsoid e = cr::make_ellipsoid(std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr),
                                             std::strtod(argv[4], nullptr), std::strtod(argv[5], nullptr),
                                             std::strtod(argv[6], nullptr));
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
