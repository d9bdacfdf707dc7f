// SPDX-License-Identifier: MIT
// rooms: count_reflections from C++ through CMake's find_package
// (CMakeLists.txt beside this file).  For spheres of growing radius r, each
// in an octahedron that holds it whole (max_shell above sqrt(3) r), it
// prints the count and the count over the sphere's volume 4/3 pi r^3, which
// tends to 1.  count_reflections_work_bound, of the same header, bounds a
// call's work before it is made.
#include <count_reflections.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

static_assert(noexcept(count_reflections_shoebox_test(0, 0, 0, 0, 0, 0)), "the C function cannot throw");

int main() {
  const double pi = 3.14159265358979323846;
  for (const double radius : {10.0, 30.0, 100.0, 300.0}) {
    const auto max_shell = static_cast<std::int32_t>(std::ceil(1.7320508075688772 * radius)) + 2;
    const std::int64_t count = count_reflections_shoebox_test(max_shell, 1, 1, 1, radius, 1);
    std::printf("radius %5.0f, max_shell %4d: %10lld points, %.4f of the volume\n", radius,
                static_cast<int>(max_shell), static_cast<long long>(count),
                static_cast<double>(count) / (4.0 / 3.0 * pi * radius * radius * radius));
  }
}
