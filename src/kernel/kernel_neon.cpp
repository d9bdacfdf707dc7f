// SPDX-License-Identifier: MIT
// The cut-stretch kernel built for NEON, part of every AArch64 CPU.  Empty
// on every other architecture (kernel/choice.h).
#if defined(__aarch64__)
#include "kernel/kernels.h"

#include "kernel/cut_stretch.h"
#include "kernel/lanes_neon.h"

namespace count_reflections_detail {

template <bool z_is_row>
stretch neon_cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept {
  return cut_stretch<neon_lanes, z_is_row>(r, j0, k0);
}

template stretch neon_cut_stretch<false>(const cut_row&, int64_t, int64_t) noexcept;
template stretch neon_cut_stretch<true>(const cut_row&, int64_t, int64_t) noexcept;

}  // namespace count_reflections_detail

#endif
