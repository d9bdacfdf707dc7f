// SPDX-License-Identifier: MIT
// The run loop: rows, and within a row the runs of equal limit, with the cut
// stretches handed to a kernel.
//
// Step 17. Runs of one limit.  Rows are a = 1, 3, 5, ...; along a row b grows
//    and the limit falls (step 5, axes.h), so the row splits into runs of
//    constant limit.  Each run is found with two galloping searches: down in c
//    for the limit at the run's first b (bounded above by the limit at the
//    previous run's b, the previous row's limit and the cap), then up in b for
//    the last b that still passes at that limit.  Within a run every b has
//    exactly that limit (it passes at the run's last b, and fails one step
//    higher at its first), so the run adds up in closed form (step 3,
//    closed_forms.h).  A limit found at the cap (step 4) stands for "at least
//    the cap": those columns are full, and column(M, c) = 2M + 1 for every M
//    <= c, so the closed form is exact for them too.  A row whose first column
//    fails ends the count; a row ends where the previous row ended, or
//    earlier.  Where the octahedron, not the ellipsoid, bounds the columns,
//    one run spans the row.  Where the ellipsoid cuts them, the run loop hands
//    the stretch of cut columns to a kernel (cut_row.h).
//
// The result saturates at INT64_MAX: the count stops as soon as it passes
// that.
#ifndef COUNT_REFLECTIONS_RUN_LOOP_H
#define COUNT_REFLECTIONS_RUN_LOOP_H

#include <stdint.h>

#include "method/axes.h"
#include "method/closed_forms.h"
#include "kernel/choice.h"
#include "kernel/cut_row.h"
#include "policy.h"
#include "method/searches.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

// The kernel a call uses, and whether it has asked for a wider one yet
// (AVX2, on x86-64: kernel/choice.h).  Kept apart from the run loop's own
// variables, which stay in registers.
struct kernel_state {
  kernel choice;  // as the policy asks; automatic until the call has asked
  kernel active;  // the kernel stretches go to now
  int64_t units;  // estimated by the first kernel so far
};

inline kernel_state first_kernel_state() noexcept {
  const kernel choice = policy::choice();
  return kernel_state{choice, choice == kernel::automatic ? kernels_here::first : choice, 0};
}

// A stretch from the cut column j with limit k, out of line so that the run
// loop stays small.
template <bool z_is_row>
__attribute__((noinline)) stretch take_stretch(kernel_state& state, const search_axes& axes, double t_row,
                                               int64_t m, int64_t j_end, int64_t j, int64_t k) noexcept {
  const cut_row row{t_row, axes.threshold, estimated_boundary(axes.threshold), axes.run2, axes.column2, m, j_end};
  const stretch taken = kernels_here::take<z_is_row>(state.active, row, j, k);
  // A call whose stretches keep the first kernel busy asks, once, for the
  // widest lane set the CPU allows (on x86-64: AVX-512, else AVX2) to take
  // the rest.
  if constexpr (kernels_here::asks) {
    if (state.choice == kernel::automatic) {
      state.units += taken.units;
      if (state.units >= policy::avx2_after_units()) {
        state.active = kernels_here::widest();
        state.choice = state.active;  // asked: never again in this call
      }
    }
  }
  return taken;
}

// The count with rows along the search axes' row axis, with or without the
// kernels (without: the run loop alone, as before the kernels, and compiled
// as it was).
template <bool z_is_row, bool with_kernels>
int64_t count_by_runs(int64_t n, const search_axes& axes) noexcept {
  constexpr wide saturated = wide(INT64_MAX);
  wide total = 0;
  int64_t first_limit = cap_index(n, 0, 0);  // the limit of the row's column 0 bounds the next row's
  int64_t last_j = n / 2;                     // the previous row's last non-empty column
  [[maybe_unused]] kernel_state state = first_kernel_state();

  for (int64_t i = 0; 2 * i <= n; ++i) {
    const double t_row = axis_term(axes.row2, odd_magnitude(i));
    // The test at column j, level k, from the terms along the run and the
    // column (each search holds one of them fixed).
    auto inside = [&](double t_run, double t_column) {
      policy::tested(1);
      return passes<z_is_row>(axes.threshold, t_row, t_run, t_column);
    };
    auto run_term = [&](int64_t j) { return axis_term(axes.run2, odd_magnitude(j)); };
    auto column_term = [&](int64_t k) { return axis_term(axes.column2, odd_magnitude(k)); };
    int64_t j_end = min64((n - 2 * i) / 2, last_j);
    // Every k above k_upper is either past the cap or known to fail: the
    // limit never grows along a row, nor from one row to the next (step 5).
    int64_t k_upper = min64(cap_index(n, i, 0), first_limit);
    int64_t row_last = -1;
    for (int64_t j = 0; j <= j_end;) {
      // The passing k of column j form a prefix (step 5), so the galloping
      // search down from k_upper finds its last one, or -1 for none.
      const double t_run = run_term(j);
      const int64_t k = gallop_down(-1, k_upper, [&](int64_t kk) { return inside(t_run, column_term(kk)); });
      if (k < 0) break;  // column j is empty, and so is every later one of the row
      if (j == 0) first_limit = k;
      const double t_column = column_term(k);
      int64_t run_from = j;  // a column of the run known to pass at k
      // A cut column with enough of the row after it: a kernel's stretch,
      // unless the run of level k already reaches the near-cap band, whose
      // first column at level k is m - k - 2 (past j, since j is cut): then
      // the stretch could place nothing, and the run is the run loop's,
      // from that column on.  Nor if the row ends within the shortest
      // stretch: if column `far` is empty, so is every later one (step 5),
      // and the row's end comes down to before it.
      if constexpr (with_kernels) {
        const int64_t m = cap_index(n, i, 0);  // the cap of column j is m - j
        if (k + j + 3 <= m && (j_end - j) + k >= policy::crossover()) {
          const int64_t band = m - k - 2;
          const int64_t far = j + policy::shortest_stretch() - 1;
          if (band <= j_end && inside(run_term(band), t_column)) {
            run_from = band;
          } else if (far > j && far <= j_end && !inside(run_term(far), column_term(0))) {
            j_end = far - 1;
          } else {
            const stretch taken = take_stretch<z_is_row>(state, axes, t_row, m, j_end, j, k);
            policy::check(taken.next_j > j, "a stretch whose first run ends before the band places it");
            total += 64 * wide(taken.columns);
            if (total > saturated) return INT64_MAX;
            row_last = taken.next_j - 1;
            if (taken.row_done) break;
            j = taken.next_j;
            k_upper = min64(taken.k_upper, cap_index(n, i, j));
            continue;
          }
        }
      }
      // inside(j, k) holds, and inside(jj, k) can only fail once jj grows
      // (step 5), so the galloping search up finds the run's last column.
      // Every column of the run has limit exactly k: it passes at k, and
      // fails at k + 1 because column j did (or k is the cap).
      const int64_t j_last = gallop_up(run_from, j_end, [&](int64_t jj) { return inside(run_term(jj), t_column); });
      total += run_points(n - 2 * i - 2 * j - 2, n - 2 * i - 2 * j_last - 2, 2 * k + 1);
      if (total > saturated) return INT64_MAX;
      row_last = j_last;
      j = j_last + 1;
      // The next run's limit is below k, since column j_last + 1 failed at k.
      k_upper = min64(k - 1, cap_index(n, i, j));
    }
    if (row_last < 0) break;  // this row is empty, and so is every later one
    last_j = row_last;
  }
  return static_cast<int64_t>(total);
}

}  // namespace
}  // namespace count_reflections_detail

#endif
