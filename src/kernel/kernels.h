// SPDX-License-Identifier: MIT
// The cut-stretch kernel once per lane set, each defined in its own
// translation unit (kernel_sse2.cpp, kernel_avx2.cpp, kernel_avx512.cpp; the kernel itself is
// cut_stretch.h).  The AVX2 and AVX-512 ones may run only where
// cpu_features.h finds their instruction set usable.
#ifndef COUNT_REFLECTIONS_KERNELS_H
#define COUNT_REFLECTIONS_KERNELS_H

#include <stdint.h>

#include "kernel/cut_row.h"

namespace count_reflections_detail {

// The stretch of row r from the cut column j0, whose limit is k0
// (k0 <= r.m - j0 - 3).
template <bool z_is_row>
stretch sse2_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept;
template <bool z_is_row>
stretch avx2_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept;
template <bool z_is_row>
stretch avx512_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept;

}  // namespace count_reflections_detail

#endif
