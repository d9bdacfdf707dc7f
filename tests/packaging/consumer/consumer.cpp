// SPDX-License-Identifier: MIT
// The same from C++: the header's declaration is extern "C" and noexcept.
#include <count_reflections.h>

#include <cstdio>
#include <limits>

static_assert(noexcept(count_reflections_shoebox_test(0, 0, 0, 0, 0, 0)), "the C API cannot throw");

int main() {
  const double inf = std::numeric_limits<double>::infinity();
  std::printf("%lld %lld\n", static_cast<long long>(count_reflections_shoebox_test(1, 1, 1, 1, 2, 1)),
              static_cast<long long>(count_reflections_shoebox_test(2000, 1, 1, 1, inf, 1)));
}
