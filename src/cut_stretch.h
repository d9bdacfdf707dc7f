// SPDX-License-Identifier: MIT
// The cut-stretch kernel of count_reflections.cpp, written once against a
// lane set and included there twice: inside namespace sse2_kernel (lanes of
// two doubles, the x86-64 baseline) and inside namespace avx2_kernel (four
// doubles, compiled for AVX2 and chosen at run time).  The including
// namespace provides `lanes` (the vector type and operations) and the
// attribute CR_KERNEL that every function here carries, so that each copy
// is compiled for its own instruction set.  The proof is in
// count_reflections.cpp, under "The cut stretch".

// The odd magnitudes 2h + 1 of the half-indices h in the lanes: h + h and
// the sum are exact (below 2^32), and there is no product a compiler could
// fuse.
CR_KERNEL inline lanes::vd odd_of(lanes::vd h) noexcept {
  return lanes::add(lanes::add(h, h), lanes::set1(1.0));
}

// The per-axis term (w2 * u) * u in every lane, each product rounded (the
// lanes' mul carries the same barrier as rounded_product).
CR_KERNEL inline lanes::vd axis_terms(lanes::vd w2, lanes::vd u) noexcept {
  return lanes::mul(lanes::mul(w2, u), u);
}

// All-ones in each lane that passes the exact test: the same IEEE
// operations, in the same order, as passes<z_is_row>.
template <bool z_is_row>
CR_KERNEL inline lanes::vd lanes_inside(lanes::vd threshold, lanes::vd t_row, lanes::vd t_run,
                                        lanes::vd t_column) noexcept {
  const lanes::vd sum = z_is_row ? lanes::add(lanes::add(t_run, t_column), t_row)
                                 : lanes::add(lanes::add(t_row, t_run), t_column);
  return lanes::greater(threshold, sum);
}

// The estimate: where the continuous boundary crosses each lane's line, as
// a half-index, sqrt(room / w) / 2 - 1/2 for room = (T - t_row) - known and
// the weight w of the axis searched (`quarter_inverse2` = 1 / (4 w)); then
// rounded to the nearest whole number after taking 1/2 away, which is about
// its floor.  Adding and taking away 1.5 * 2^52 rounds to a whole number
// under round-to-nearest (the environment of every call), for values below
// 2^51; taking 1 first, the 1/2 of the half-index and the 1/2 of the floor
// together, costs nothing.  A negative room gives NaN; NaN, ties and values
// out of range are all fine, since the result is clamped before use and
// only guides.  (`skew` moves every estimate in the test-only build.)
CR_KERNEL inline lanes::vd estimate(lanes::vd room_base, lanes::vd known, lanes::vd quarter_inverse2,
                                    lanes::vd skew) noexcept {
  const lanes::vd reach = lanes::sqrt(lanes::mul_plain(lanes::sub(room_base, known), quarter_inverse2));
  const lanes::vd shift = lanes::set1(6755399441055744.0);  // 1.5 * 2^52
#ifdef COUNT_REFLECTIONS_TESTING
  const lanes::vd shifted = lanes::add_opaque(lanes::add(reach, skew), lanes::sub(shift, lanes::set1(1.0)));
#else
  (void)skew;
  const lanes::vd shifted = lanes::add_opaque(reach, lanes::sub(shift, lanes::set1(1.0)));
#endif
  return lanes::sub(shifted, shift);
}

// The sum of whole numbers in the lanes, each below 2^31 in magnitude.  The
// streaks below add up to 2^20 of them a lane before they take this total,
// so every partial sum is below 2^53 and exact.
constexpr int64_t streak_limit = int64_t{1} << 20;

CR_KERNEL inline __attribute__((always_inline)) int64_t lanes_total(lanes::vd v) noexcept {
  alignas(32) double lane[lanes::width];
  lanes::store(lane, v);
  double total = 0.0;
  for (int l = 0; l < lanes::width; ++l) total += lane[l];  // below 2^53: exact
  return static_cast<int64_t>(total);
}

CR_KERNEL inline __attribute__((always_inline)) int32_t last_lane(lanes::vd v) noexcept {
  alignas(32) int32_t at[lanes::width];
  lanes::store_int(at, v);
  return at[lanes::width - 1];
}

// Levels first .. k_last of a streak: the runs' sum of (k + 1)(J(k) - J(k + 1))
// telescopes to the sum of their J plus k_last J(k_last) - (first + 1) J(first + 1).
CR_KERNEL inline __attribute__((always_inline)) void end_level_streak(lanes::vd sum, lanes::vd last, int64_t& blocks, int64_t first,
                                       int64_t k_last, int64_t& previous, uint64_t& columns) noexcept {
  if (blocks == 0) return;
  const int64_t J_last = last_lane(last);
  columns += static_cast<uint64_t>(lanes_total(sum) + k_last * J_last - (first + 1) * previous);
  previous = J_last;
  blocks = 0;
}

// Columns: each adds its limit + 1.
CR_KERNEL inline __attribute__((always_inline)) void end_column_streak(lanes::vd sum, lanes::vd last, int64_t& blocks, int64_t& upper,
                                        uint64_t& columns) noexcept {
  if (blocks == 0) return;
  upper = last_lane(last);
  columns += static_cast<uint64_t>(lanes_total(sum) + blocks * lanes::width);
  blocks = 0;
}

// Out of line, so that the run loop it is called from stays small.
template <bool z_is_row>
CR_KERNEL __attribute__((noinline)) stretch cut_stretch(const cut_row& r, int64_t j0, int64_t k0,
                                                        const method& how) noexcept {
  constexpr int width = lanes::width;
  stretch out{j0, k0, false, -1, 0, 0};
  uint64_t columns = 0;  // kept in registers, stored into out on the way out
  int64_t units = 0;
  auto done = [&]() -> stretch {
    out.columns = columns;
    out.units = units;
    return out;
  };
  alignas(32) int32_t at[width];
  const lanes::vd lane = lanes::iota();  // 0, 1, ..., width - 1
  const lanes::vd two = lanes::set1(2.0);
  const lanes::vd threshold = lanes::set1(r.threshold), t_row = lanes::set1(r.t_row);
  const lanes::vd room_base = lanes::set1(r.threshold - r.t_row);  // estimates only
  const lanes::vd run2 = lanes::set1(r.run2), column2 = lanes::set1(r.column2);
  const lanes::vd skew = lanes::set1(static_cast<double>(how_skew(how)));
  // A streak: blocks whose every lane is proved and inside the stretch.
  // Levels add their J, columns their limits, into `sum` until the streak
  // ends or reaches streak_limit blocks.
  lanes::vd sum = lanes::set1(0.0), last = lanes::set1(0.0);
  int64_t blocks = 0;

  // The levels, from k0 down to the split.  Lane l of a block is level
  // k = top - l, its odd magnitude c = 2k + 1; the level's run of columns is
  // (J(k + 1), J(k)], with J(k0 + 1) = j0 - 1.  J(k) lies in [j0, hi]: j0
  // passes at every level up to k0 (so the test at a guess of j0 passes
  // too), and hi = min(j_end, m - k - 2), the row's end or the first column
  // of the near-cap band.  No bound depends on the blocks before, so the
  // blocks' square roots and tests overlap.  A block is taken whole only if
  // every lane is proved below the band: a lane at the band, or at the
  // row's end, goes the slow way, lane by lane.
  {
    const lanes::vd quarter_inverse = lanes::set1(0.25 / r.run2);
    const lanes::vd first = lanes::set1(static_cast<double>(j0));
    const int64_t split = split_level(r, k0);
    int64_t previous = j0 - 1;  // J of the level above the one at hand
    int64_t top = k0, streak_top = k0;
    lanes::vd c = lanes::sub(lanes::set1(static_cast<double>(2 * k0 + 1)), lanes::add(lane, lane));
    lanes::vd band = lanes::add(lanes::set1(static_cast<double>(r.m - 2 - k0)), lane);  // m - k - 2
    const lanes::vd c_step = lanes::set1(2.0 * width), band_step = lanes::set1(width);
    lanes::vd terms = axis_terms(column2, c);
    lanes::vd raw = estimate(room_base, terms, quarter_inverse, skew);
    while (top >= split) {
      // The next block's square roots are issued before this block's tests.
      const lanes::vd next_c = lanes::sub(c, c_step);
      const lanes::vd next_band = lanes::add(band, band_step);
      const lanes::vd next_terms = axis_terms(column2, next_c);
      const lanes::vd next_raw = estimate(room_base, next_terms, quarter_inverse, skew);
      // (The clamp stops at the band, not at j_end: past j_end every column
      // fails at every level, since the previous row ended there or the
      // octahedron does, so a guess there fails and goes to the fallback.)
      const lanes::vd hi = band;
      const lanes::vd guess = lanes::clamp(raw, first, hi);  // a NaN becomes j0
      const lanes::vd b = odd_of(guess);
      const lanes::vd at_guess = lanes_inside<z_is_row>(threshold, t_row, axis_terms(run2, b), terms);
      const lanes::vd past_guess =
          lanes_inside<z_is_row>(threshold, t_row, axis_terms(run2, lanes::add(b, two)), terms);
      const lanes::vd at_hi = lanes::equal(guess, hi);
      const bool whole_block = top - (width - 1) >= split;
      const int used = whole_block ? width : static_cast<int>(top - split + 1);
      units += used;
      count_tests(how, 2 * used, used, 0);
      // Proved in every lane, and neither at the row's end nor in the band.
      const int good = lanes::mask(lanes::and_not(lanes::either(past_guess, at_hi), at_guess));
      if (whole_block && good == (1 << width) - 1) {
        if (blocks == 0) {
          streak_top = top;
          sum = lanes::set1(0.0);
        }
        sum = lanes::add(sum, guess);
        last = guess;
        if (++blocks == streak_limit)
          end_level_streak(sum, last, blocks, streak_top, top - (width - 1), previous, columns);
      } else {
        end_level_streak(sum, last, blocks, streak_top, top + 1, previous, columns);
        lanes::store_int(at, guess);
        const int proved = lanes::mask(lanes::and_not(lanes::and_not(at_hi, past_guess), at_guess));
        const int passes_at = lanes::mask(at_guess);
        for (int l = 0; l < used; ++l) {
          const int64_t k = top - l;
          const int64_t hi_l = r.j_end < r.m - k - 2 ? r.j_end : r.m - k - 2;
          int64_t J = at[l];
          if (((proved >> l) & 1) == 0 || J < previous)
            J = exact_level<z_is_row>(r, k, previous > j0 ? previous : j0, hi_l, J, (passes_at >> l) & 1, how);
          if (J > r.m - k - 3) {  // the run reaches the near-cap band: not a cut run
            out.next_j = previous + 1;
            out.k_upper = k;
            return done();
          }
          columns += static_cast<uint64_t>(k + 1) * static_cast<uint64_t>(J - previous);
          previous = J;
          if (J == r.j_end) {  // every column of the row is placed
            out.next_j = J + 1;
            out.row_done = true;
            out.last_nonempty = J;
            return done();
          }
        }
      }
      top -= width;
      c = next_c;
      band = next_band;
      terms = next_terms;
      raw = next_raw;
    }
    end_level_streak(sum, last, blocks, streak_top, top + 1, previous, columns);  // last level: top + 1
    out.next_j = previous + 1;
    out.k_upper = split - 1;  // column previous + 1 fails at the split level
  }
  if (out.k_upper < 0) {  // J(0) is placed: the rest of the row is empty
    out.row_done = true;
    out.last_nonempty = out.next_j - 1;
    return done();
  }

  // The columns after J(split), each below the split level.  Lane l of a
  // block is column j + l, its odd magnitude b; its limit lies in [-1, hi],
  // hi = min(split - 1, m - j - 2), where m - j - 2 stands for "in the
  // near-cap band".
  {
    const lanes::vd quarter_inverse = lanes::set1(0.25 / r.column2);
    const lanes::vd minus_one = lanes::set1(-1.0);
    const lanes::vd below_split = lanes::set1(static_cast<double>(out.k_upper));
    int64_t upper = out.k_upper;
    int64_t j = out.next_j;
    const int64_t j_stop = r.j_end < r.m - 1 ? r.j_end : r.m - 1;  // the tip column m stays scalar
    lanes::vd b = lanes::add(lanes::set1(static_cast<double>(2 * j + 1)), lanes::add(lane, lane));
    lanes::vd band = lanes::sub(lanes::set1(static_cast<double>(r.m - 2 - j)), lane);  // m - j - 2
    const lanes::vd b_step = lanes::set1(2.0 * width), band_step = lanes::set1(width);
    lanes::vd terms = axis_terms(run2, b);
    lanes::vd raw = estimate(room_base, terms, quarter_inverse, skew);
    while (j <= j_stop) {
      const lanes::vd next_b = lanes::add(b, b_step);
      const lanes::vd next_band = lanes::sub(band, band_step);
      const lanes::vd next_terms = axis_terms(run2, next_b);
      const lanes::vd next_raw = estimate(room_base, next_terms, quarter_inverse, skew);
      const lanes::vd hi = lanes::min(below_split, band);
      const lanes::vd guess = lanes::clamp(raw, minus_one, hi);  // a NaN becomes -1
      const lanes::vd c = odd_of(guess);
      const lanes::vd empty = lanes::equal(guess, minus_one);
      const lanes::vd at_guess =
          lanes::either(lanes_inside<z_is_row>(threshold, t_row, terms, axis_terms(column2, c)), empty);
      const lanes::vd past_guess =
          lanes_inside<z_is_row>(threshold, t_row, terms, axis_terms(column2, lanes::add(c, two)));
      const lanes::vd at_hi = lanes::equal(guess, hi);
      const lanes::vd in_band = lanes::equal(guess, band);
      const bool whole_block = j + (width - 1) <= j_stop;
      const int used = whole_block ? width : static_cast<int>(j_stop - j + 1);
      units += used;
      count_tests(how, 2 * used, 0, used);
      // Proved, not empty and not in the band, in every lane.
      const int good = lanes::mask(lanes::and_not(
          lanes::either(lanes::either(lanes::and_not(at_hi, past_guess), empty), in_band), at_guess));
      if (whole_block && good == (1 << width) - 1) {
        if (blocks == 0) sum = lanes::set1(0.0);
        sum = lanes::add(sum, guess);
        last = guess;
        if (++blocks == streak_limit) end_column_streak(sum, last, blocks, upper, columns);
      } else {
        end_column_streak(sum, last, blocks, upper, columns);
        lanes::store_int(at, guess);
        const int proved = lanes::mask(lanes::and_not(lanes::and_not(at_hi, past_guess), at_guess));
        const int passes_at = lanes::mask(at_guess);
        for (int l = 0; l < used; ++l) {
          const int64_t jl = j + l;
          const int64_t band_l = r.m - jl - 2;
          const int64_t hi_l = upper < band_l ? upper : band_l;
          int64_t k = at[l];
          if (((proved >> l) & 1) == 0 || k > upper)
            k = exact_column<z_is_row>(r, jl, hi_l, k, (passes_at >> l) & 1, how);
          if (k > r.m - jl - 3) {  // the column reaches the near-cap band
            out.next_j = jl;
            out.k_upper = upper;
            return done();
          }
          if (k < 0) {  // column jl is empty, and so is the rest of the row
            out.next_j = jl;
            out.row_done = true;
            out.last_nonempty = jl - 1;
            return done();
          }
          columns += static_cast<uint64_t>(k + 1);
          upper = k;
        }
      }
      j += width;
      b = next_b;
      band = next_band;
      terms = next_terms;
      raw = next_raw;
    }
    end_column_streak(sum, last, blocks, upper, columns);
    out.next_j = j_stop + 1;
    out.k_upper = upper;
    if (j_stop == r.j_end) {
      out.row_done = true;
      out.last_nonempty = r.j_end;
    }
  }
  return done();
}
