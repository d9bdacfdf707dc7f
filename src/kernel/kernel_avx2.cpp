// SPDX-License-Identifier: MIT
// The cut-stretch kernel built for AVX2.  Empty on every architecture but
// x86-64 (kernel/choice.h).
//
// Everything this unit defines is compiled for AVX2: the system headers come
// first, as they are, then the target is set for the rest of the unit, and
// the library's headers (the kernel templates and all they use) are
// compiled under it.  That is what lets one kernel template serve both lane
// sets (see cut_stretch.h).  It is safe at link time because the only
// functions here with external linkage are the two below, which run only
// after cpu_features.h has found AVX2 usable: every other function of the
// library's headers has internal linkage, so the baseline units keep their
// own copies and never call one of these.
#if defined(__x86_64__)
#include <emmintrin.h>
#include <immintrin.h>
#include <stdint.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "kernel/kernels.h"

#include "kernel/cut_stretch.h"
#include "kernel/lanes_avx2.h"

namespace count_reflections_detail {

template <bool z_is_row>
stretch avx2_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept {
  policy::stretched_with_avx2();  // the test-only build counts them
  return cut_stretch<avx2_lanes, z_is_row>(r, j0, k0);
}

template stretch avx2_cut_stretch<false>(const cut_row&, int64_t, int64_t) noexcept;
template stretch avx2_cut_stretch<true>(const cut_row&, int64_t, int64_t) noexcept;

}  // namespace count_reflections_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
