// SPDX-License-Identifier: MIT
// The count by its definition, for the tests and the benchmark only: the
// octahedral shell walk and the eight-pass count.  They are built into a
// test-only static library, never into the shipped shared object.
#ifndef COUNT_REFLECTIONS_EIGHT_PASS_H
#define COUNT_REFLECTIONS_EIGHT_PASS_H

#include <stdint.h>

namespace count_reflections_detail {

// Called once for every point of the octahedral shell walk, in walk order.
using point_visitor = void (*)(void* context, int32_t x, int32_t y, int32_t z);

// The walk of the closed octahedron |X| + |Y| + |Z| <= max_shell.
void walk_octahedron(int32_t max_shell, point_visitor visit, void* context) noexcept;

// Eight parity passes over the walk, one ellipsoid test per point, in the
// calling thread's floating-point environment.  Cost grows with max_shell^3.
int64_t count_eight_pass(int32_t max_shell, double scale_x, double scale_y,
                         double scale_z, double radius, double radius_scale) noexcept;

}  // namespace count_reflections_detail

#endif
