// SPDX-License-Identifier: MIT
// The cut-stretch kernel (its proof is in cut_row.h), written once as
// templates over a lane set (lanes_sse2.h, lanes_avx2.h) and built once per
// instruction set, each in its own translation unit: kernel_sse2.cpp and
// kernel_avx2.cpp.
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
// code at link time.
//
// A lane block is four units.  Lane l of a level block is level top - l; of
// a column block, column j + l.
#ifndef COUNT_REFLECTIONS_CUT_STRETCH_H
#define COUNT_REFLECTIONS_CUT_STRETCH_H

#include <stdint.h>

#include "cut_row.h"
#include "ellipsoid.h"
#include "policy.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see ellipsoid.h

// The row's constants in every lane, and the lane numbers 0 .. width - 1.
template <class Lanes>
struct row_lanes {
  using vd = typename Lanes::vd;
  vd lane, threshold, t_row, run2, column2, skew;
  vd room_base;  // T - t_row (DBL_MAX - t_row for an infinite T): estimates only

  explicit row_lanes(const cut_row& r) noexcept
      : lane(Lanes::iota()),
        threshold(Lanes::set1(r.threshold)),
        t_row(Lanes::set1(r.t_row)),
        run2(Lanes::set1(r.run2)),
        column2(Lanes::set1(r.column2)),
        skew(Lanes::set1(policy::skew())),
        room_base(Lanes::set1(r.boundary - r.t_row)) {}
};

// The odd magnitudes 2h + 1 of the half-indices h in the lanes: h + h and
// the sum are exact (below 2^32), and there is no product a compiler could
// fuse.
template <class V>
inline V odd_of(V h, V one) noexcept {
  return (h + h) + one;
}

// All-ones in each lane that passes the exact test: ellipsoid.h's sum, in
// the roles' order, as the scalar passes<z_is_row>.
template <class Lanes, bool z_is_row>
inline typename Lanes::vd lanes_inside(const row_lanes<Lanes>& v, typename Lanes::vd t_run,
                                       typename Lanes::vd t_column) noexcept {
  return Lanes::greater(v.threshold, sum_by_roles<z_is_row>(v.t_row, t_run, t_column));
}

// The estimate: where the continuous boundary crosses each lane's line, as
// a half-index, sqrt(room / w) / 2 - 1/2 for room = (T - t_row) - known and
// the weight w of the axis searched (`quarter_inverse` = 1 / (4 w)); then
// rounded to the nearest whole number after taking 1/2 away, which is about
// its floor: the lane set's nearest_less_one.  A negative room gives NaN;
// NaN, ties and values out of range are all fine, since the result is
// clamped before use and only guides.  (The test-only policy's skew moves
// every estimate.)
template <class Lanes>
inline typename Lanes::vd estimate(const row_lanes<Lanes>& v, typename Lanes::vd known,
                                   typename Lanes::vd quarter_inverse) noexcept {
  using vd = typename Lanes::vd;
  vd reach = Lanes::sqrt((v.room_base - known) * quarter_inverse);
  if (policy::skew() != 0.0) reach = reach + v.skew;
  return Lanes::nearest_less_one(reach);
}

// The sum of whole numbers in the lanes, exact below 2^53 (the streak limit
// keeps it there).
template <class Lanes>
inline __attribute__((always_inline)) int64_t lanes_total(typename Lanes::vd v) noexcept {
  alignas(32) double lane[Lanes::width];
  Lanes::store(lane, v);
  double total = 0.0;
  for (int l = 0; l < Lanes::width; ++l) {
    policy::check(lane[l] < 9007199254740992.0, "a streak's lane sum stays below 2^53");
    total += lane[l];  // below 2^53: exact
  }
  return static_cast<int64_t>(total);
}

template <class Lanes>
inline __attribute__((always_inline)) int32_t last_lane(typename Lanes::vd v) noexcept {
  alignas(32) int32_t at[Lanes::width];
  Lanes::store_int(at, v);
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
inline stretch hand_back(const tally& t, int64_t next_j, int64_t k_upper) noexcept {
  return stretch{t.columns, t.units, next_j, k_upper, false};
}
inline stretch row_ends(const tally& t, int64_t last_nonempty) noexcept {
  return stretch{t.columns, t.units, last_nonempty + 1, -1, true};
}

// A streak: consecutive whole blocks whose every lane is proved and inside
// the stretch.  It adds their values up in the lanes, and is flushed into
// the tally when it ends, and at least every streak_limit blocks, so that
// the lane sums stay exact.  Where it starts is kept, not how many blocks
// it holds, so that adding a block costs one add and one move.
template <class Lanes>
struct streak {
  using vd = typename Lanes::vd;
  vd sum, last;

  streak() noexcept : sum(Lanes::set1(0.0)), last(sum) {}

  void add(vd values) noexcept {
    sum = sum + values;
    last = values;
  }

  // The lanes' total, and the sum emptied.
  int64_t take_total() noexcept {
    const int64_t total = lanes_total<Lanes>(sum);
    sum = Lanes::set1(0.0);
    return total;
  }
};

// A streak of the levels from `first` down to the one above `top`, after the
// level first + 1 whose J is `previous`: the runs' sum of
// (k + 1)(J(k) - J(k + 1)) telescopes to the sum of their J plus
// k_last J(k_last) - (first + 1) J(first + 1), with k_last = top + 1.
template <class Lanes>
struct level_streak : streak<Lanes> {
  int64_t first;  // lane 0's level in the streak's first block; the streak is empty while first is top

  explicit level_streak(int64_t top) noexcept : streak<Lanes>(), first(top) {}

  // Flushes the levels above `top`, and starts the next streak at `top`.
  void flush_above(int64_t top, int64_t& previous, tally& t) noexcept {
    if (first == top) return;
    const int64_t J_last = last_lane<Lanes>(this->last);
    t.columns += static_cast<uint64_t>(this->take_total() + (top + 1) * J_last - (first + 1) * previous);
    previous = J_last;
    first = top;
  }
};

// A streak of the columns from `start` to the one before `j`: each adds its
// limit + 1.
template <class Lanes>
struct column_streak : streak<Lanes> {
  int64_t start;  // the streak's first column; the streak is empty while start is j

  explicit column_streak(int64_t j) noexcept : streak<Lanes>(), start(j) {}

  // Flushes the columns before `j`, and starts the next streak at `j`.
  void flush_before(int64_t j, int64_t& upper, tally& t) noexcept {
    if (start == j) return;
    upper = last_lane<Lanes>(this->last);
    t.columns += static_cast<uint64_t>(this->take_total() + (j - start));  // + 1 a column
    start = j;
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

// How the levels ended: the stretch (an exit), or at the split with every
// level placed, J(split) being `previous`.
struct levels_end {
  bool stretch_over;
  stretch over;       // if stretch_over
  int64_t previous;   // otherwise
};

// What the exact tests say of one block's guesses, as lane masks (bit l for
// lane l).
template <class Lanes>
struct block_verdict {
  typename Lanes::vd guess;
  int taken;      // proved and inside the stretch: the block goes whole if every lane is
  int proved;     // the unit's result is the guess, or (at hi) the bound
  int passes_at;  // the test passes at the guess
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
inline __attribute__((always_inline)) levels_end take_levels(const cut_row& r, const row_lanes<Lanes>& v,
                                                             int64_t j0, int64_t k0, int64_t split,
                                                             tally& t) noexcept {
  using vd = typename Lanes::vd;
  constexpr int width = Lanes::width;
  constexpr int every_lane = (1 << width) - 1;
  const vd two = Lanes::set1(2.0), one = Lanes::set1(1.0);
  const vd quarter_inverse = Lanes::set1(0.25 / r.run2);
  const vd first = Lanes::set1(static_cast<double>(j0));
  const vd c_step = Lanes::set1(2.0 * width), band_step = Lanes::set1(width);
  int64_t previous = j0 - 1;  // J of the level above the one at hand
  int64_t top = k0;           // the level of lane 0
  level_streak<Lanes> run(k0);
  vd c = Lanes::set1(static_cast<double>(2 * k0 + 1)) - (v.lane + v.lane);  // 2k + 1
  vd band = Lanes::set1(static_cast<double>(r.m - 2 - k0)) + v.lane;        // m - k - 2 = hi
  vd terms = axis_term(v.column2, c);
  vd raw = estimate(v, terms, quarter_inverse);

  // The block at `top`, from its estimates and its column terms.
  auto judge = [&]() __attribute__((always_inline)) {
    const vd guess = Lanes::clamp(raw, first, band);  // a NaN becomes j0
    const vd b = odd_of(guess, one);
    const vd at_guess = lanes_inside<Lanes, z_is_row>(v, axis_term(v.run2, b), terms);
    const vd past_guess = lanes_inside<Lanes, z_is_row>(v, axis_term(v.run2, b + two), terms);
    const vd at_hi = Lanes::equal(guess, band);
    // Taken: J(k) = guess, below the band (it passes at guess, fails one
    // past, and is not at hi).  Proved: that, or J(k) is in the band.
    return block_verdict<Lanes>{guess, Lanes::mask(Lanes::but_not(at_guess, Lanes::either(past_guess, at_hi))),
                                Lanes::mask(Lanes::but_not(at_guess, Lanes::but_not(past_guess, at_hi))),
                                Lanes::mask(at_guess)};
  };
  // The first `used` lanes one by one, with the exact fallback where a lane
  // is not proved.  True when the stretch ends there (`end` says how).
  levels_end end{false, stretch{}, 0};
  auto place_lanes = [&](const block_verdict<Lanes>& blk, int used) __attribute__((always_inline)) {
    alignas(32) int32_t at[width];
    Lanes::store_int(at, blk.guess);
    for (int l = 0; l < used; ++l) {
      const int64_t k = top - l;
      int64_t J = at[l];
      if (((blk.proved >> l) & 1) == 0) {
        const int64_t hi_l = r.j_end < r.m - k - 2 ? r.j_end : r.m - k - 2;
        J = exact_level<z_is_row>(r, k, previous > j0 ? previous : j0, hi_l, J, (blk.passes_at >> l) & 1);
      }
      policy::check(J >= previous, "J never falls from one level to the next");
      if (J > r.m - k - 3) {  // the run reaches the near-cap band: not a cut run
        t.units = k0 - top + used;
        end = {true, hand_back(t, previous + 1, k), previous};
        return true;
      }
      policy::check(J <= r.j_end, "J(k) <= j_end");
      t.columns += static_cast<uint64_t>(k + 1) * static_cast<uint64_t>(J - previous);
      previous = J;
      if (J == r.j_end) {  // every column of the row is placed
        t.units = k0 - top + used;
        end = {true, row_ends(t, J), previous};
        return true;
      }
    }
    return false;
  };
  auto advance = [&]() __attribute__((always_inline)) {
    top -= width;
    c = c - c_step;
    band = band + band_step;
    terms = axis_term(v.column2, c);
    raw = estimate(v, terms, quarter_inverse);
  };

  // Whole blocks, in chunks of at most streak_limit blocks, each ending
  // with a flush.  (The compiler overlaps one block's square roots with the
  // last one's tests: no bound depends on the blocks before.)
  for (int64_t left = (top - split + 1) / width; left > 0;) {
    int64_t chunk = streak_chunk(left);
    left -= chunk;
    do {
      const block_verdict<Lanes> blk = judge();
      policy::tested(2 * width);
      policy::estimated(width, 0);
      if (blk.taken == every_lane) {
        if constexpr (policy::checks)
          check_level_block<Lanes>(blk.guess, run.first == top ? previous : last_lane<Lanes>(run.last), r.j_end);
        run.add(blk.guess);
      } else {
        run.flush_above(top, previous, t);
        if (place_lanes(blk, width)) return end;
        run.first = top - width;  // the next streak starts at the next block
      }
      advance();
    } while (--chunk > 0);
    run.flush_above(top, previous, t);
  }
  // The last block, with fewer lanes than the width.
  if (top >= split) {
    const int used = static_cast<int>(top - split + 1);
    policy::tested(2 * used);
    policy::estimated(used, 0);
    if (place_lanes(judge(), used)) return end;
  }
  t.units = k0 - split + 1;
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
inline __attribute__((always_inline)) stretch take_columns(const cut_row& r, const row_lanes<Lanes>& v, int64_t j,
                                                           int64_t upper, tally& t) noexcept {
  using vd = typename Lanes::vd;
  constexpr int width = Lanes::width;
  constexpr int every_lane = (1 << width) - 1;
  const vd two = Lanes::set1(2.0), one = Lanes::set1(1.0);
  const vd quarter_inverse = Lanes::set1(0.25 / r.column2);
  const vd minus_one = Lanes::set1(-1.0);
  const vd below_split = Lanes::set1(static_cast<double>(upper));
  const int64_t j_stop = r.j_end < r.m - 1 ? r.j_end : r.m - 1;
  const int64_t j_begin = j;
  column_streak<Lanes> run(j);
  vd b = Lanes::set1(static_cast<double>(2 * j + 1)) + (v.lane + v.lane);  // 2j + 1
  vd band = Lanes::set1(static_cast<double>(r.m - 2 - j)) - v.lane;        // m - j - 2
  const vd b_step = Lanes::set1(2.0 * width), band_step = Lanes::set1(width);
  vd terms = axis_term(v.run2, b);
  vd raw = estimate(v, terms, quarter_inverse);

  auto judge = [&](int used) __attribute__((always_inline)) {
    const vd hi = Lanes::min(below_split, band);
    const vd guess = Lanes::clamp(raw, minus_one, hi);  // a NaN becomes -1
    const vd c = odd_of(guess, one);
    const vd empty = Lanes::equal(guess, minus_one);
    // An empty guess passes vacuously: there is nothing to test at -1.
    const vd at_guess = Lanes::either(lanes_inside<Lanes, z_is_row>(v, terms, axis_term(v.column2, c)), empty);
    const vd past_guess = lanes_inside<Lanes, z_is_row>(v, terms, axis_term(v.column2, c + two));
    const vd at_hi = Lanes::equal(guess, hi);
    const vd in_band = Lanes::equal(guess, band);
    // The limit is guess, or (at hi) hi: at split - 1 exactly, at the band
    // at least.
    const vd proved = Lanes::but_not(at_guess, Lanes::but_not(past_guess, at_hi));
    // A lane at split - 1 that passes one level higher would break the
    // bound (the column is past J(split)): the test-only build checks it.
    policy::check((Lanes::mask(Lanes::but_not(Lanes::both(proved, Lanes::both(at_hi, past_guess)), in_band)) &
                   ((1 << used) - 1)) == 0,
                  "no column past J(split) passes at the split level");
    return block_verdict<Lanes>{guess, Lanes::mask(Lanes::but_not(proved, Lanes::either(empty, in_band))),
                                Lanes::mask(proved), Lanes::mask(at_guess)};
  };
  stretch end{};
  auto place_lanes = [&](const block_verdict<Lanes>& blk, int used) __attribute__((always_inline)) {
    alignas(32) int32_t at[width];
    Lanes::store_int(at, blk.guess);
    for (int l = 0; l < used; ++l) {
      const int64_t jl = j + l;
      int64_t k = at[l];
      if (((blk.proved >> l) & 1) == 0) {
        const int64_t band_l = r.m - jl - 2;
        k = exact_column<z_is_row>(r, jl, upper < band_l ? upper : band_l, k, (blk.passes_at >> l) & 1);
      }
      if (k > r.m - jl - 3) {  // the column reaches the near-cap band
        t.units += j - j_begin + used;
        end = hand_back(t, jl, upper);
        return true;
      }
      policy::check(k <= upper, "a column's limit never exceeds the one before");
      if (k < 0) {  // column jl is empty, and so is the rest of the row
        t.units += j - j_begin + used;
        end = row_ends(t, jl - 1);
        return true;
      }
      t.columns += static_cast<uint64_t>(k + 1);
      upper = k;
    }
    return false;
  };
  auto advance = [&]() __attribute__((always_inline)) {
    j += width;
    b = b + b_step;
    band = band - band_step;
    terms = axis_term(v.run2, b);
    raw = estimate(v, terms, quarter_inverse);
  };

  // Whole blocks, in chunks of at most streak_limit blocks, each ending
  // with a flush.
  for (int64_t left = (j_stop - j + 1) / width; left > 0;) {
    int64_t chunk = streak_chunk(left);
    left -= chunk;
    do {
      const block_verdict<Lanes> blk = judge(width);
      policy::tested(2 * width);
      policy::estimated(0, width);
      if (blk.taken == every_lane) {
        run.add(blk.guess);
      } else {
        run.flush_before(j, upper, t);
        if (place_lanes(blk, width)) return end;
        run.start = j + width;  // the next streak starts at the next block
      }
      advance();
    } while (--chunk > 0);
    run.flush_before(j, upper, t);
  }
  if (j <= j_stop) {  // the last block, with fewer lanes than the width
    const int used = static_cast<int>(j_stop - j + 1);
    policy::tested(2 * used);
    policy::estimated(0, used);
    if (place_lanes(judge(used), used)) return end;
  }
  t.units += j_stop - j_begin + 1;
  // Every column up to j_stop is placed, and j_stop is the row's end: had
  // the tip column m - 1 come first, its limit -1 would have been at the
  // band (m - (m - 1) - 2 = -1) and handed the row back above.
  policy::check(j_stop == r.j_end, "the columns end at the row's end");
  return row_ends(t, r.j_end);
}

// The stretch from the cut column j0 whose limit is k0: its levels, then its
// columns.  Out of line, so that the run loop it is called from stays small.
template <class Lanes, bool z_is_row>
__attribute__((noinline)) stretch cut_stretch(const cut_row& r, int64_t j0, int64_t k0) noexcept {
  policy::check(k0 >= 0 && k0 <= r.m - j0 - 3, "a stretch starts at a cut column");
  const row_lanes<Lanes> v(r);
  const int64_t split = split_level(r, k0);
  tally t;
  const levels_end levels = take_levels<Lanes, z_is_row>(r, v, j0, k0, split, t);
  if (levels.stretch_over) return levels.over;
  // Column J(split) + 1 fails at the split level; at split 0, J(0) is
  // placed and the rest of the row is empty.
  if (split == 0) return row_ends(t, levels.previous);
  return take_columns<Lanes, z_is_row>(r, v, levels.previous + 1, split - 1, t);
}

}  // namespace
}  // namespace count_reflections_detail

#endif
