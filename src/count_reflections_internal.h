// Internal entry points of count_reflections, for the tests and the
// benchmark only.  They are compiled into the same object as the exported
// function but have hidden visibility, so the shared library does not export
// them; test programs link that object directly.
#ifndef COUNT_REFLECTIONS_INTERNAL_H
#define COUNT_REFLECTIONS_INTERNAL_H

#include <stdint.h>

namespace count_reflections_detail {

// Called once for every point of the octahedral shell walk, in walk order.
using point_visitor = void (*)(void* context, int32_t x, int32_t y, int32_t z);

// The walk of the closed octahedron |X| + |Y| + |Z| <= max_shell.
void walk_octahedron(int32_t max_shell, point_visitor visit, void* context) noexcept;

// The count by its definition: eight parity passes over the walk, one
// ellipsoid test per point.  Cost grows with max_shell^3.
int64_t count_eight_pass(int32_t max_shell, double scale_x, double scale_y,
                         double scale_z, double radius, double radius_scale) noexcept;

}  // namespace count_reflections_detail

#endif
