// SPDX-License-Identifier: MIT
// The cut-stretch kernel (its proof is in cut_row.h), written once as
// templates over a lane set (lanes_sse2.h, lanes_avx2.h, lanes_avx512.h)
// and built once per instruction set, each in its own translation unit:
// kernel_sse2.cpp, kernel_avx2.cpp and kernel_avx512.cpp.  The block is the
// lane set's width (four lanes, or eight with AVX-512).
//
// Why a lane-set parameter and a translation unit per set, rather than one
// unit: GCC and clang take a function's target from where it is defined,
// not where a template is instantiated, and neither will inline an AVX2
// operation into code compiled for the baseline (nor pass a YMM value to
// it).  So the templates below must be compiled for AVX2 to use the AVX2
// set; kernel_avx2.cpp compiles this header, and those it includes, with
// the avx2 target, and kernel_sse2.cpp without.  Every function here is a
// template over the lane set, and every function of the other headers has
// internal linkage, so no AVX2 copy of anything can stand in for baseline
// code at link time.  (kernel_avx512.cpp does the same with the avx512f and
// avx512vl targets.)
#ifndef COUNT_REFLECTIONS_CUT_STRETCH_H
#define COUNT_REFLECTIONS_CUT_STRETCH_H

#include <stdint.h>

#include <type_traits>

#include "kernel/cut_row.h"
#include "method/ellipsoid.h"
#include "policy.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

// A lane set's verdicts: its type vm where it has one (mask registers), else
// the lanes themselves, all ones or all zeros.
template <class Lanes, class = void>
struct lane_verdicts {
  using type = typename Lanes::vd;
};
template <class Lanes>
struct lane_verdicts<Lanes, std::void_t<typename Lanes::vm>> {
  using type = typename Lanes::vm;
};
template <class Lanes>
using verdicts_of = typename lane_verdicts<Lanes>::type;

// The row's constants in every lane, with 1, 2 and the lane numbers l.
template <class Lanes>
struct row_lanes {
  using vd = typename Lanes::vd;
  vd one, two, lane, threshold, t_row, run2, column2, skew;
  vd room_base;                    // T - t_row (DBL_MAX - t_row for an infinite T): estimates only
  vd quarter_run, quarter_column;  // 1 / (4 run2) and 1 / (4 column2): estimates only

  explicit row_lanes(const cut_row& row) noexcept
      : one(Lanes::set1(1.0)),
        two(Lanes::set1(2.0)),
        lane(Lanes::iota()),
        threshold(Lanes::set1(row.threshold)),
        t_row(Lanes::set1(row.t_row)),
        run2(Lanes::set1(row.run2)),
        column2(Lanes::set1(row.column2)),
        skew(Lanes::set1(policy::skew())),
        room_base(Lanes::set1(row.boundary - row.t_row)),
        quarter_run(Lanes::set1(0.25 / row.run2)),
        quarter_column(Lanes::set1(0.25 / row.column2)) {}
};

// The odd magnitudes 2h + 1 of the half-indices h in the lanes: h + h and
// the sum are exact (below 2^32), and there is no product a compiler could
// fuse.
template <class V>
inline V odd_of(V h, V one) noexcept {
  return (h + h) + one;
}

// Step 15. A lane's verdict is the scalar verdict.  The lanes evaluate the
//    test with ellipsoid.h's templates (and odd_of above is exact), and a
//    lane set's packed multiplies, adds and compares are the same IEEE
//    operations, lane by lane, as their scalar forms (lanes_sse2.h,
//    lanes_avx2.h, lanes_avx512.h).  So this gives true (all-ones, or a
//    mask bit) in each lane that passes the exact test: ellipsoid.h's sum,
//    in the roles' order, as the scalar passes<z_is_row>.
template <class Lanes, bool z_is_row>
inline verdicts_of<Lanes> lanes_inside(const row_lanes<Lanes>& consts, typename Lanes::vd t_run,
                                       typename Lanes::vd t_column) noexcept {
  return Lanes::greater(consts.threshold, sum_by_roles<z_is_row>(consts.t_row, t_run, t_column));
}

// The estimate: where the continuous boundary crosses each lane's line, as
// a half-index, sqrt(room / w) / 2 - 1/2 for room = (T - t_row) - known and
// the weight w of the axis searched (`quarter_inverse` = 1 / (4 w)); then
// rounded to the nearest whole number after taking 1/2 away, which is about
// its floor: the lane set's nearest_less_one.  The root is the lane set's
// root_estimate, whatever it costs least on its instruction set.  A
// negative room gives NaN;
// NaN, ties and values out of range are all fine, since the result is
// clamped before use and only guides.  (The test-only policy's skew moves
// every estimate.)
template <class Lanes>
inline typename Lanes::vd estimate(const row_lanes<Lanes>& consts, typename Lanes::vd known,
                                   typename Lanes::vd quarter_inverse) noexcept {
  using vd = typename Lanes::vd;
  vd reach = Lanes::root_estimate((consts.room_base - known) * quarter_inverse);
  if (policy::skew() != 0.0) reach = reach + consts.skew;
  return Lanes::nearest_less_one(reach);
}

// The units u of the block at hand, a block being `width` units: levels
// (`down`: lane l is level u0 - l, the next block the width below) or
// columns (lane l is column u0 + l, the next block the width above).  Each
// lane holds 2u + 1 (odd), its term on the phase's axis (terms), the
// estimate across it (estimates, before the clamp) and the first column (or
// level) of u's near-cap band, m - u - 2 (band).  Whole numbers below 2^32
// in magnitude: every step is exact.
template <class Lanes, bool down>
struct unit_lanes {
  using vd = typename Lanes::vd;
  vd odd, band, terms, estimates;

  static vd along(vd at, vd by) noexcept { return down ? at - by : at + by; }    // by units on from at
  static vd against(vd at, vd by) noexcept { return down ? at + by : at - by; }  // by units back from at

  unit_lanes(const row_lanes<Lanes>& consts, int64_t u0, int64_t m) noexcept
      : odd(along(Lanes::set1(static_cast<double>(2 * u0 + 1)), consts.lane + consts.lane)),
        band(against(Lanes::set1(static_cast<double>(m - 2 - u0)), consts.lane)) {
    estimate_all(consts);
  }
  // On to the next block.
  void next(const row_lanes<Lanes>& consts) noexcept {
    odd = along(odd, Lanes::set1(2.0 * Lanes::width));
    band = against(band, Lanes::set1(Lanes::width));
    estimate_all(consts);
  }
  void estimate_all(const row_lanes<Lanes>& consts) noexcept {
    terms = axis_term(down ? consts.column2 : consts.run2, odd);
    estimates = estimate(consts, terms, down ? consts.quarter_run : consts.quarter_column);
  }
};

// The sum of whole numbers in the lanes, exact below 2^53 (the streak limit
// keeps it there).
template <class Lanes>
inline __attribute__((always_inline)) int64_t lanes_total(typename Lanes::vd sums) noexcept {
  alignas(32) double lane[Lanes::width];
  Lanes::store(lane, sums);
  double total = 0.0;
  for (int l = 0; l < Lanes::width; ++l) {
    policy::check(lane[l] < 9007199254740992.0, "a streak's lane sum stays below 2^53");
    total += lane[l];  // below 2^53: exact
  }
  return static_cast<int64_t>(total);
}

template <class Lanes>
inline __attribute__((always_inline)) int32_t last_lane(typename Lanes::vd values) noexcept {
  alignas(32) int32_t at[Lanes::width];
  Lanes::store_int(at, values);
  return at[Lanes::width - 1];
}

// The whole blocks to take before the next flush, of `left` still to go: at
// most streak_limit, so that no streak's lane sums pass 2^53.
// Needs left >= 1, and a streak limit of at least 1 block: a chunk of none
// would never advance the loop that takes it.
inline int64_t streak_chunk(int64_t left) noexcept {
  const int64_t chunk = left < policy::streak_limit() ? left : policy::streak_limit();
  policy::check(chunk >= 1, "a streak's chunk takes at least one block");
  return chunk;
}

// What a stretch has placed so far.
struct tally {
  uint64_t columns = 0;  // the sum of (k + 1) over the columns placed
  int64_t units = 0;     // levels and columns estimated
};

// The stretch's two ends: it hands the row back to the run loop at next_j,
// whose limit is at most k_upper; or the row has no non-empty column left
// after last_nonempty.
inline stretch hand_back(const tally& so_far, int64_t next_j, int64_t k_upper) noexcept {
  return stretch{so_far.columns, so_far.units, next_j, k_upper, false};
}
inline stretch row_ends(const tally& so_far, int64_t last_nonempty) noexcept {
  return stretch{so_far.columns, so_far.units, last_nonempty + 1, -1, true};
}

// Step 16. A streak adds up exactly.  A streak: consecutive whole blocks
//    whose every lane is proved and inside the stretch.  It adds their
//    values up in the lanes, and is flushed into the tally when it ends, and
//    at least every streak_limit blocks, so that each lane's sum of whole
//    numbers stays below 2^53, and exact (policy.h's streak_limit); a streak
//    of levels telescopes to the sum of its J (take_levels' flush).
//
// Where a streak starts is kept, not how many blocks it holds, so that
// adding a block costs one add and one move.
template <class Lanes>
struct streak {
  using vd = typename Lanes::vd;
  vd sum, last;
  int64_t start;  // lane 0's unit in its first block; the streak is empty while that is the block at hand

  explicit streak(int64_t at) noexcept : sum(Lanes::set1(0.0)), last(sum), start(at) {}

  void add(vd values) noexcept {
    sum = sum + values;
    last = values;
  }

  // Flushes the streak (if any) before the block whose lane 0 is unit
  // `at`, and starts the next one there: adds to so_far.columns the lanes'
  // total plus per_last V + more, V being the last lane's value, kept in
  // `last_value`.
  void flush(int64_t at, int64_t per_last, int64_t more, int64_t& last_value, tally& so_far) noexcept {
    if (start == at) return;
    last_value = last_lane<Lanes>(last);
    so_far.columns += static_cast<uint64_t>(lanes_total<Lanes>(sum) + per_last * last_value + more);
    sum = Lanes::set1(0.0);
    start = at;
  }
};

// The test-only build checks what the fast path takes on trust: a whole
// block's J never falls from level to level, nor below the level above's,
// and never passes the row's end.
template <class Lanes>
inline void check_level_block(typename Lanes::vd guess, int64_t previous, int64_t j_end) noexcept {
  alignas(32) int32_t at[Lanes::width];
  Lanes::store_int(at, guess);
  for (int l = 0; l < Lanes::width; ++l) {
    policy::check(at[l] >= (l == 0 ? previous : at[l - 1]), "J never falls from one level to the next");
    policy::check(at[l] <= j_end, "J(k) <= j_end");
  }
}

// What the exact tests say of one block's guesses, as lane masks (bit l for
// lane l).
template <class Lanes>
struct block_verdict {
  typename Lanes::vd guess;
  int taken;      // proved and inside the stretch: the block goes whole if every lane is
  int proved;     // the unit's result is the guess, or (at hi) the bound
  int passes_at;  // the test passes at the guess
};

// The test-only counters of a block's first `used` lanes: two exact tests
// and one level (or column) estimated a lane, and the block itself, by its
// lane set's width.
template <class Lanes, bool levels>
inline __attribute__((always_inline)) void count_block(int used) noexcept {
  policy::tested(2 * used);
  policy::did(work::units, used);
  policy::estimated(levels ? used : 0, levels ? 0 : used);
  policy::blocked(Lanes::which, Lanes::width, used);
}

// The block loop of a phase over its `units` levels (or columns), from the
// block at hand: whole blocks, then one of the lanes left.  A whole block
// whose every lane is taken joins the phase's streak; any other goes lane
// by lane, the streak flushed before it and the next one started after it.
// The streak is also flushed after every chunk (streak_chunk).  The phase's
// steps, on the block at hand:
//   judge(used)   its verdict, of which the first `used` lanes count;
//   add(verdict)  into the streak;
//   flush()       the streak into the tally, the next one starting here;
//   place(l, value, proved, passes_at)  lane l, whose guess is `value`, with
//                 the exact fallback if not proved: true when the stretch
//                 ends there (the phase keeps how, with so_far.units already
//                 counting the units up to the end of the block);
//   restart()     the next streak starts at the next block;
//   advance()     on to the next block.
// It counts the tests and units, and adds to so_far.units those estimated:
// all, or those up to the end of the block where the stretch ends (then
// true).
template <class Lanes, bool levels, class Judge, class Add, class Flush, class Place, class Restart, class Advance>
inline __attribute__((always_inline)) bool take_blocks(int64_t units, tally& so_far, Judge&& judge, Add&& add,
                                                       Flush&& flush, Place&& place, Restart&& restart,
                                                       Advance&& advance) noexcept {
  constexpr int width = Lanes::width;
  constexpr int every_lane = (1 << width) - 1;
  const int64_t units_before = so_far.units;
  auto place_lanes = [&](const block_verdict<Lanes>& verdict, int used) __attribute__((always_inline)) {
    alignas(32) int32_t at[width];
    Lanes::store_int(at, verdict.guess);
    for (int l = 0; l < used; ++l) {
      policy::did(work::slow_lanes);
      if (place(l, int64_t{at[l]}, ((verdict.proved >> l) & 1) != 0, ((verdict.passes_at >> l) & 1) != 0)) return true;
    }
    restart();
    return false;
  };
  const int64_t whole = units / width;
  for (int64_t left = whole; left > 0;) {  // the whole blocks after this chunk
    int64_t chunk = streak_chunk(left);
    left -= chunk;
    do {
      const block_verdict<Lanes> verdict = judge(width);
      count_block<Lanes, levels>(width);
      if (verdict.taken == every_lane) {
        add(verdict);
      } else {
        flush();
        so_far.units = units_before + (whole - left - chunk + 1) * width;  // the blocks up to this one
        if (place_lanes(verdict, width)) return true;
      }
      advance();
    } while (--chunk > 0);
    flush();
  }
  const int used = static_cast<int>(units - whole * width);  // in the last block, below the width
  so_far.units = units_before + units;
  if (used <= 0) return false;
  count_block<Lanes, levels>(used);
  return place_lanes(judge(used), used);
}

// How the levels ended: the stretch (an exit), or at the split with every
// level placed, J(split) being `previous`.
struct levels_end {
  bool stretch_over;
  stretch over;       // if stretch_over
  int64_t previous;   // otherwise
};

// The levels k0, k0 - 1, ..., split of the stretch from column j0, whose
// limit is k0.  The level's run of columns is (J(k + 1), J(k)], with
// J(k0 + 1) = j0 - 1.  J(k) lies in [j0, hi]: j0 passes at every level up to
// k0 (so the test at a guess of j0 passes too), and hi is the first column
// of the near-cap band, m - k - 2.  The clamp stops at the band, not at
// j_end: a guess past j_end fails its test and goes to the fallback.  No
// bound depends on the blocks before, so the blocks' square roots and tests
// overlap.  A block is taken whole only if every lane is proved below the
// band; any other block, and the last one if it is partial, goes the slow
// way, lane by lane.
template <class Lanes, bool z_is_row>
inline __attribute__((always_inline)) levels_end take_levels(const cut_row& row, const row_lanes<Lanes>& consts,
                                                             int64_t j0, int64_t k0, int64_t split,
                                                             tally& so_far) noexcept {
  using vd = typename Lanes::vd;
  using vm = verdicts_of<Lanes>;
  constexpr int width = Lanes::width;
  const vd first = Lanes::set1(static_cast<double>(j0));
  int64_t previous = j0 - 1;  // J of the level above the one at hand
  int64_t top = k0;           // the level of lane 0
  streak<Lanes> current(k0);
  unit_lanes<Lanes, true> block(consts, k0, row.m);  // the band m - k - 2 is hi

  // The block at `top`, from its estimates and its column terms.
  auto judge = [&](int) __attribute__((always_inline)) {
    const vd guess = Lanes::clamp(block.estimates, first, block.band);  // a NaN becomes j0
    const vd b = odd_of(guess, consts.one);
    const vm at_guess = lanes_inside<Lanes, z_is_row>(consts, axis_term(consts.run2, b), block.terms);
    const vm past_guess = lanes_inside<Lanes, z_is_row>(consts, axis_term(consts.run2, b + consts.two), block.terms);
    const vm at_hi = Lanes::equal(guess, block.band);
    // Taken: J(k) = guess, below the band (it passes at guess, fails one
    // past, and is not at hi).  Proved: that, or J(k) is in the band.
    return block_verdict<Lanes>{guess, Lanes::mask(Lanes::but_not(at_guess, Lanes::either(past_guess, at_hi))),
                                Lanes::mask(Lanes::but_not(at_guess, Lanes::but_not(past_guess, at_hi))),
                                Lanes::mask(at_guess)};
  };
  auto add = [&](const block_verdict<Lanes>& verdict) __attribute__((always_inline)) {
    if constexpr (policy::checks)
      check_level_block<Lanes>(verdict.guess, current.start == top ? previous : last_lane<Lanes>(current.last),
                               row.j_end);
    current.add(verdict.guess);
  };
  // The streak's levels, from current.start down to the one above top,
  // after the level current.start + 1 whose J is `previous`: their runs' sum
  // of (k + 1)(J(k) - J(k + 1)) telescopes to the sum of their J plus
  // k_last J(k_last) - (current.start + 1) J(current.start + 1),
  // k_last = top + 1.
  auto flush = [&]() __attribute__((always_inline)) {
    current.flush(top, top + 1, -(current.start + 1) * previous, previous, so_far);
  };
  stretch end{};
  auto place = [&](int l, int64_t J, bool proved, bool passes_at) __attribute__((always_inline)) {
    const int64_t k = top - l;
    if (!proved) {
      const int64_t hi_l = row.j_end < row.m - k - 2 ? row.j_end : row.m - k - 2;
      J = exact_level<z_is_row>(row, k, previous > j0 ? previous : j0, hi_l, J, passes_at);
    }
    policy::check(J >= previous, "J never falls from one level to the next");
    if (J > row.m - k - 3) {  // the run reaches the near-cap band: not a cut run
      end = hand_back(so_far, previous + 1, k);
      return true;
    }
    policy::check(J <= row.j_end, "J(k) <= j_end");
    so_far.columns += static_cast<uint64_t>(k + 1) * static_cast<uint64_t>(J - previous);
    previous = J;
    if (J == row.j_end) {  // every column of the row is placed
      end = row_ends(so_far, J);
      return true;
    }
    return false;
  };
  auto restart = [&]() __attribute__((always_inline)) { current.start = top - width; };
  auto advance = [&]() __attribute__((always_inline)) {
    top -= width;
    block.next(consts);
  };
  if (take_blocks<Lanes, true>(k0 - split + 1, so_far, judge, add, flush, place, restart, advance))
    return {true, end, previous};
  return {false, stretch{}, previous};
}

// The columns from j, each below the split level (upper = split - 1).  Lane
// l of a block is column j + l; its limit lies in [-1, hi], hi =
// min(split - 1, m - j - 2), where m - j - 2 stands for "in the near-cap
// band".  Unlike a level, a lane at hi is proved when hi is split - 1, since
// every column past J(split) fails at the split; only a lane at the band is
// out of the stretch.  The tip column m - 1 and beyond stay with the run
// loop.
template <class Lanes, bool z_is_row>
inline __attribute__((always_inline)) stretch take_columns(const cut_row& row, const row_lanes<Lanes>& consts,
                                                           int64_t j, int64_t upper, tally& so_far) noexcept {
  using vd = typename Lanes::vd;
  using vm = verdicts_of<Lanes>;
  constexpr int width = Lanes::width;
  const vd minus_one = Lanes::set1(-1.0);
  const vd below_split = Lanes::set1(static_cast<double>(upper));
  const int64_t j_stop = row.j_end < row.m - 1 ? row.j_end : row.m - 1;
  streak<Lanes> current(j);
  unit_lanes<Lanes, false> block(consts, j, row.m);

  auto judge = [&](int used) __attribute__((always_inline)) {
    const vd hi = Lanes::min(below_split, block.band);
    const vd guess = Lanes::clamp(block.estimates, minus_one, hi);  // a NaN becomes -1
    const vd c = odd_of(guess, consts.one);
    const vm empty = Lanes::equal(guess, minus_one);
    // An empty guess passes vacuously: there is nothing to test at -1.
    const vm at_guess =
        Lanes::either(lanes_inside<Lanes, z_is_row>(consts, block.terms, axis_term(consts.column2, c)), empty);
    const vm past_guess = lanes_inside<Lanes, z_is_row>(consts, block.terms, axis_term(consts.column2, c + consts.two));
    const vm at_hi = Lanes::equal(guess, hi);
    const vm in_band = Lanes::equal(guess, block.band);
    // The limit is guess, or (at hi) hi: at split - 1 exactly, at the band
    // at least.
    const vm proved = Lanes::but_not(at_guess, Lanes::but_not(past_guess, at_hi));
    // A lane at split - 1 that passes one level higher would break the
    // bound (the column is past J(split)): the test-only build checks it.
    policy::check((Lanes::mask(Lanes::but_not(Lanes::both(proved, Lanes::both(at_hi, past_guess)), in_band)) &
                   ((1 << used) - 1)) == 0,
                  "no column past J(split) passes at the split level");
    return block_verdict<Lanes>{guess, Lanes::mask(Lanes::but_not(proved, Lanes::either(empty, in_band))),
                                Lanes::mask(proved), Lanes::mask(at_guess)};
  };
  auto add = [&](const block_verdict<Lanes>& verdict) __attribute__((always_inline)) { current.add(verdict.guess); };
  // The streak's columns, from current.start to the one before j: each adds
  // its limit + 1.
  auto flush = [&]() __attribute__((always_inline)) { current.flush(j, 0, j - current.start, upper, so_far); };
  stretch end{};
  auto place = [&](int l, int64_t k, bool proved, bool passes_at) __attribute__((always_inline)) {
    const int64_t jl = j + l;
    if (!proved) {
      const int64_t band_l = row.m - jl - 2;
      k = exact_column<z_is_row>(row, jl, upper < band_l ? upper : band_l, k, passes_at);
    }
    if (k > row.m - jl - 3) {  // the column reaches the near-cap band
      end = hand_back(so_far, jl, upper);
      return true;
    }
    policy::check(k <= upper, "a column's limit never exceeds the one before");
    if (k < 0) {  // column jl is empty, and so is the rest of the row
      end = row_ends(so_far, jl - 1);
      return true;
    }
    so_far.columns += static_cast<uint64_t>(k + 1);
    upper = k;
    return false;
  };
  auto restart = [&]() __attribute__((always_inline)) { current.start = j + width; };
  auto advance = [&]() __attribute__((always_inline)) {
    j += width;
    block.next(consts);
  };
  if (take_blocks<Lanes, false>(j_stop - j + 1, so_far, judge, add, flush, place, restart, advance)) return end;
  // Every column up to j_stop is placed, and j_stop is the row's end: had
  // the tip column m - 1 come first, its limit -1 would have been at the
  // band (m - (m - 1) - 2 = -1) and handed the row back above.
  policy::check(j_stop == row.j_end, "the columns end at the row's end");
  return row_ends(so_far, row.j_end);
}

// The stretch from the cut column j0 whose limit is k0: its levels, then its
// columns.  Out of line, so that the run loop it is called from stays small.
template <class Lanes, bool z_is_row>
__attribute__((noinline)) stretch cut_stretch(const cut_row& row, int64_t j0, int64_t k0) noexcept {
  policy::check(k0 >= 0 && k0 <= row.m - j0 - 3, "a stretch starts at a cut column");
  const row_lanes<Lanes> consts(row);
  // At least the lowest split, which is at most k0 (step 14).
  policy::check(row.lowest_split <= k0, "a stretch starts at or above its lowest split");
  const int64_t estimated_split = split_level(row, k0);
  const int64_t split = estimated_split < row.lowest_split ? row.lowest_split : estimated_split;
  tally so_far;
  const levels_end levels = take_levels<Lanes, z_is_row>(row, consts, j0, k0, split, so_far);
  if (levels.stretch_over) return levels.over;
  // Column J(split) + 1 fails at the split level.  At the lowest split: at
  // 0, J(0) is placed and the rest of the row is empty; above 0 (a mirrored
  // row), the columns left up to its diagonal have limits below it, and the
  // run loop's runs take them (step 14).
  if (split == row.lowest_split)
    return split == 0 ? row_ends(so_far, levels.previous) : hand_back(so_far, levels.previous + 1, split - 1);
  return take_columns<Lanes, z_is_row>(row, consts, levels.previous + 1, split - 1, so_far);
}

}  // namespace
}  // namespace count_reflections_detail

#endif
