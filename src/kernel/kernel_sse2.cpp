// SPDX-License-Identifier: MIT
// The cut-stretch kernel built for SSE2, the x86-64 baseline.  Empty on
// every other architecture (kernel/choice.h).
#if defined(__x86_64__)
#include "kernel/kernels.h"

#include "kernel/cut_stretch.h"
#include "kernel/lanes_sse2.h"

namespace count_reflections_detail {

template <bool z_is_row>
stretch sse2_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept {
  return cut_stretch<sse2_lanes, z_is_row>(r, j0, k0);
}

template stretch sse2_cut_stretch<false>(const cut_row&, int64_t, int64_t) noexcept;
template stretch sse2_cut_stretch<true>(const cut_row&, int64_t, int64_t) noexcept;

}  // namespace count_reflections_detail

#endif
