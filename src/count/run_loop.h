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
// Step 18. The mirror.  When the squared weights along x and y are equal,
//    bit for bit, as the run loop sees them (after the normal-range scaling
//    of step 7, which multiplies both by one power of two), the ellipsoid
//    sum is the same at (a, b, c) and at (b, a, c) for every odd x, y
//    magnitude a, b: the x and y terms are added first, and IEEE addition
//    is commutative, so ((w a) a + (w b) b) and ((w b) b + (w a) a) are one
//    rounded value, and the z term is added to it alike.  This holds for any
//    threshold, NaN and infinities included (the verdict is one comparison
//    of the same two values).  The octahedron and the odd mapping treat X
//    and Y alike, so the points that map to (a, b, c) and to (b, a, c) are
//    as many.  So the count over the pairs of half-indices (p, q) along x
//    and y is symmetric in (p, q), and it is taken over half of them:
//    - Rows along x (or y), runs along the other: the count of row i,
//      column j is the count of row j, column i.  So the total is twice
//      the sum over the columns j <= i of each row, less the diagonal
//      column j = i, once a row.  (The half j <= i, not j >= i: near the
//      run's axis a row's limits fall slowly, so the half below the diagonal
//      holds the rows' flat parts, which the levels take a few units at a
//      time; the other half holds the steep parts, a unit a column.)  The
//      diagonal column's limit is found first, below the previous row's
//      (step 5); the row ends at column i, and every column past i has at
//      most that limit, so a stretch's levels go down no lower than one
//      above it.
//    - Rows along z, runs along x and columns along y: a row's passing pairs
//      (j, k) form a set symmetric about its diagonal, and closed downward
//      (step 5).  Let d be the last j with (j, j) passing and inside the
//      octahedron (j <= (n - 2i) / 2; past it a column holds no point).
//      Then the square [0, d] x [0, d] passes, and no pair with both j and
//      k past d does; the pairs with j <= d and k > d mirror those with
//      j > d and k <= d.  So the row's count is twice that of its columns
//      0..d, less the square: the run of the columns 0..d at limit d (step
//      3; a column whose cap is below d is full, and its closed form at d is
//      the same).  So the row ends at column d, and every level above d has
//      its J(k) at most d (the mirror of the columns past d, whose limits
//      are at most d), so a stretch's levels go down no lower than d + 1.
//    In both, a stretch starts only above that lowest split, and hands the
//    row back to the run loop once its levels reach it (cut_row.h's
//    lowest_split, step 14): the columns left, up to the diagonal, have
//    limits at most one below it, and the run loop's runs take them.
//    Each half's sum is at least its correction (the diagonal, or the
//    square: each of its columns holds at least as much), so the total only
//    grows, and a total past INT64_MAX plus the row's correction already
//    passes INT64_MAX.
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
                                               int64_t m, int64_t j_end, int64_t lowest_split, int64_t j,
                                               int64_t k) noexcept {
  const cut_row row{t_row, axes.threshold, estimated_boundary(axes.threshold), axes.run2, axes.column2, m, j_end,
                    lowest_split};
  policy::did(work::stretches);
  policy::testing_as(work::unit_tests);
  const stretch taken = kernels_here::take<z_is_row>(state.active, row, j, k);
  policy::testing_as(work::loop_tests);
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
// as it was), over every pair or, mirrored (step 18: equal squared weights
// along the run and the row, or along the run and the column when z is the
// row), over half of them.
template <bool z_is_row, bool with_kernels, bool mirrored>
int64_t count_by_runs(int64_t n, const search_axes& axes) noexcept {
  constexpr wide saturated = wide(INT64_MAX);
  constexpr int copies = mirrored ? 2 : 1;  // each pair counted stands for itself and its mirror
  wide total = 0;
  int64_t first_limit = cap_index(n, 0, 0);  // the limit of the row's first column bounds the next row's
  int64_t last_j = n / 2;                     // the previous row's last non-empty column
  [[maybe_unused]] int64_t diagonal_limit = cap_index(n, 0, 0);  // mirrored along x: the previous row's diagonal's
  [[maybe_unused]] kernel_state state = first_kernel_state();
  policy::testing_as(work::loop_tests);

  for (int64_t i = 0; 2 * i <= n; ++i) {
    policy::did(work::rows);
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
    // Mirrored (step 18): where the row ends (at its diagonal), what the
    // mirror counts twice in the row, and the levels a stretch may not go
    // below.
    wide correction = 0;
    [[maybe_unused]] int64_t lowest_split = 0;
    if constexpr (mirrored && z_is_row) {
      // The diagonal d: below the previous row's (j_end is at most it).
      policy::did(work::loop_searches);
      const int64_t d = gallop_down(-1, j_end, [&](int64_t jj) { return inside(run_term(jj), column_term(jj)); });
      if (d < 0) break;  // (0, 0) fails: this row is empty, and so is every later one
      j_end = d;
      lowest_split = d + 1;
      correction = run_points(n - 2 * i - 2, n - 2 * i - 2 * d - 2, 2 * d + 1);  // the square, at limit d
    } else if constexpr (mirrored) {
      if (i <= j_end) {
        // The diagonal column's limit: below the previous row's diagonal's.
        const double t_diagonal = run_term(i);
        policy::did(work::loop_searches);
        const int64_t d = gallop_down(-1, min64(cap_index(n, i, i), diagonal_limit),
                                      [&](int64_t kk) { return inside(t_diagonal, column_term(kk)); });
        diagonal_limit = d;
        j_end = d < 0 ? i - 1 : i;  // an empty diagonal column: the row ends before it
        lowest_split = d + 1;
        if (d >= 0) correction = run_points(n - 4 * i - 2, n - 4 * i - 2, 2 * d + 1);  // the diagonal column, once
      }
    }
    const wide passes_max = saturated + correction;  // a total past it passes INT64_MAX (step 18)
    int64_t row_last = -1;
    // The passing k of column j form a prefix (step 5), so the galloping
    // search down from k_upper finds its last one, or -1 for none; an empty
    // column ends the row, since every later one is empty too.
    auto limit_of = [&](int64_t jj) {
      policy::did(work::loop_searches);
      const double t_run = run_term(jj);
      return gallop_down(-1, k_upper, [&](int64_t kk) { return inside(t_run, column_term(kk)); });
    };
    int64_t j = 0;
    policy::check(j_end >= 0, "a row begins with its column 0 inside the octahedron");
    int64_t k = limit_of(0);
    first_limit = k;  // column 0's limit bounds the next row's (unused if the row is empty)
    // (A mirrored row along z is never empty up to its diagonal: the square
    // [0, d] x [0, d] passes.)
    constexpr bool may_empty = !(mirrored && z_is_row);
    if constexpr (!may_empty) policy::check(k >= 0, "a mirrored row along z passes up to its diagonal");
    // Column j passes at k, and fails at k + 1 (or k is the cap).
    for (;;) {
      if constexpr (may_empty) {
        if (k < 0) break;
      }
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
        // Whether column `far`, past j and within the row, is empty (never,
        // before a mirrored row's diagonal along z).
        auto empty_from = [&](int64_t far) {
          if constexpr (may_empty) {
            return far > j && far <= j_end && !inside(run_term(far), column_term(0));
          } else {
            return false;
          }
        };
        const int64_t m = cap_index(n, i, 0);  // the cap of column j is m - j
        bool cut_and_long = k + j + 3 <= m && (j_end - j) + k >= policy::crossover();
        if constexpr (mirrored) cut_and_long = cut_and_long && k >= lowest_split;
        if (cut_and_long) {
          const int64_t band = m - k - 2;
          const int64_t far = j + policy::shortest_stretch() - 1;
          if (band <= j_end && inside(run_term(band), t_column)) {
            run_from = band;
          } else if (empty_from(far)) {
            j_end = far - 1;
          } else {
            const stretch taken = take_stretch<z_is_row>(state, axes, t_row, m, j_end, lowest_split, j, k);
            policy::check(taken.next_j > j, "a stretch whose first run ends before the band places it");
            total += copies * 64 * wide(taken.columns);
            if (total > passes_max) return INT64_MAX;
            row_last = taken.next_j - 1;
            if (taken.row_done) break;
            j = taken.next_j;
            // (Only at a mirrored row's lowest split can the stretch's last
            // level reach the row's end and still hand the row back.)
            if constexpr (mirrored) {
              if (j > j_end) break;
            } else {
              policy::check(j <= j_end, "a stretch over every pair hands the row back within it");
            }
            k_upper = min64(taken.k_upper, cap_index(n, i, j));
            k = limit_of(j);
            continue;
          }
        }
      }
      // inside(j, k) holds, and inside(jj, k) can only fail once jj grows
      // (step 5), so the galloping search up finds the run's last column.
      // Every column of the run has limit exactly k: it passes at k, and
      // fails at k + 1 because column j did (or k is the cap).
      policy::did(work::loop_searches);
      policy::did(work::runs);
      const int64_t j_last = gallop_up(run_from, j_end, [&](int64_t jj) { return inside(run_term(jj), t_column); });
      total += copies * run_points(n - 2 * i - 2 * j - 2, n - 2 * i - 2 * j_last - 2, 2 * k + 1);
      if (total > passes_max) return INT64_MAX;
      row_last = j_last;
      j = j_last + 1;
      if (j > j_end) break;
      // The next run's limit is below k, since column j_last + 1 failed at k.
      k_upper = min64(k - 1, cap_index(n, i, j));
      k = limit_of(j);
    }
    if constexpr (may_empty) {
      if (row_last < 0) break;  // this row is empty, and so is every later one
    }
    if constexpr (mirrored) {
      policy::check(total >= correction, "a mirrored row holds at least its correction");
      total -= correction;
    }
    // A row along x that ended at its diagonal may go on past it: the
    // bound stays the previous row's.
    if constexpr (mirrored && !z_is_row) {
      if (lowest_split == 0) last_j = row_last;
    } else {
      last_j = row_last;
    }
  }
  return static_cast<int64_t>(total);
}

}  // namespace
}  // namespace count_reflections_detail

#endif
