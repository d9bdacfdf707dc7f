// SPDX-License-Identifier: MIT
// The cut-stretch kernel once per lane set, each defined in its own
// translation unit (kernel_sse2.cpp, kernel_avx2.cpp, kernel_avx512.cpp,
// kernel_neon.cpp; the kernel itself is cut_stretch.h).  Each unit builds
// its kernel only for its own architecture; choice.h says which of them a
// call may use there (the AVX2 and AVX-512 ones only where the CPU has them).
#ifndef COUNT_REFLECTIONS_KERNELS_H
#define COUNT_REFLECTIONS_KERNELS_H

#include <stdint.h>

#include "kernel/cut_row.h"

namespace count_reflections_detail {

// The stretch of row r from the cut column j0, whose limit is k0
// (k0 <= r.m - j0 - 3).
template <bool z_is_row>
stretch sse2_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept;  // x86-64
template <bool z_is_row>
stretch avx2_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept;  // x86-64
template <bool z_is_row>
stretch avx512_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept;  // x86-64
template <bool z_is_row>
stretch neon_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept;  // AArch64

}  // namespace count_reflections_detail

#endif
