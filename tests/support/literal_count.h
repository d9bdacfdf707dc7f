// SPDX-License-Identifier: MIT
// The count written out literally, sharing no code with src/.
#ifndef COUNT_REFLECTIONS_TESTS_LITERAL_COUNT_H
#define COUNT_REFLECTIONS_TESTS_LITERAL_COUNT_H

#include <cstdint>

namespace literal {

// Every integer point of |X| + |Y| + |Z| <= max_shell, in plain nested
// loops, mapped to its odd coordinates and tested against the ellipsoid with
// each operation rounded on its own.  Cost grows with max_shell^3: keep
// max_shell small.
int64_t count(int32_t max_shell, double scale_x, double scale_y, double scale_z, double radius,
              double radius_scale);

}  // namespace literal

#endif
