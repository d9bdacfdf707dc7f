// SPDX-License-Identifier: MIT
// The count column by column, sharing no code with src/: a second
// reference, for sizes where the literal enumeration (max_shell^3) is out
// of reach.
#ifndef COUNT_REFLECTIONS_TESTS_COLUMN_COUNT_H
#define COUNT_REFLECTIONS_TESTS_COLUMN_COUNT_H

#include <cstdint>

namespace column {

// The exact number of octahedron points that pass, unsaturated (it can pass
// 2^64).  For each pair of odd magnitudes on two axes it finds the largest
// passing odd magnitude on the third by walking down from the previous
// pair's, and adds the octahedron points that map to a passing triple.  Its
// cost grows with the ellipsoid's least reach along an axis times the sum
// of the other two, so with max_shell^2 at most.
unsigned __int128 exact_count(int32_t max_shell, double scale_x, double scale_y, double scale_z, double radius,
                              double radius_scale);

// The count as the function returns it: saturated at INT64_MAX.
int64_t count(int32_t max_shell, double scale_x, double scale_y, double scale_z, double radius,
              double radius_scale);

}  // namespace column

#endif
