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
// a half-index (NaN or out of range is fine: it is clamped before use).
// `known` is the lanes' fixed axis term, `inverse2` 1 / the weight of the
// axis searched.
// (`skew` moves every estimate in the test-only build.)
CR_KERNEL inline lanes::vd boundary_half_index(lanes::vd threshold, lanes::vd t_row, lanes::vd known,
                                               lanes::vd inverse2, lanes::vd skew) noexcept {
  const lanes::vd room = lanes::sub(threshold, lanes::add(t_row, known));
  const lanes::vd reach = lanes::sqrt(lanes::mul_plain(lanes::max(room, lanes::set1(0.0)), inverse2));
  const lanes::vd half_index = lanes::mul_plain(lanes::sub(reach, lanes::set1(1.0)), lanes::set1(0.5));
#ifdef COUNT_REFLECTIONS_TESTING
  return lanes::add(half_index, skew);
#else
  (void)skew;
  return half_index;
#endif
}

// A sum of whole numbers in the lanes, each below 2^31 in magnitude: exact
// in doubles for fewer than 2^20 additions a lane, after which it is
// flushed into the integer total.
struct lane_sum {
  lanes::vd sum;
  int64_t added;
};

CR_KERNEL inline int64_t flush(lane_sum& s) noexcept {
  alignas(32) double v[lanes::width];
  lanes::store(v, s.sum);
  double total = 0.0;
  for (int l = 0; l < lanes::width; ++l) total += v[l];  // below 2^53: exact
  s.sum = lanes::set1(0.0);
  s.added = 0;
  return static_cast<int64_t>(total);
}

CR_KERNEL inline void add_lanes(lane_sum& s, lanes::vd v, uint64_t& columns) noexcept {
  s.sum = lanes::add(s.sum, v);
  if (++s.added == (int64_t{1} << 20)) columns += static_cast<uint64_t>(flush(s));
}

// A streak of blocks whose every lane is proved and inside the stretch:
// for levels, their J; for columns, their limits.  `last` is the streak's
// last block.
struct streak {
  lane_sum sum;
  int64_t first;     // levels: the streak's first level
  int64_t blocks;
  lanes::vd last;
};

CR_KERNEL inline int32_t last_lane(lanes::vd v) noexcept {
  alignas(32) int32_t at[lanes::width];
  lanes::store_int(at, v);
  return at[lanes::width - 1];
}

// Levels first .. k_last of a streak: the runs' sum of (k + 1)(J(k) - J(k + 1))
// telescopes to the sum of their J plus k_last J(k_last) - (first + 1) J(first + 1).
CR_KERNEL inline void end_level_streak(streak& s, int64_t k_last, int64_t& previous, uint64_t& columns) noexcept {
  if (s.blocks == 0) return;
  const int64_t last = last_lane(s.last);
  columns += static_cast<uint64_t>(flush(s.sum) + k_last * last - (s.first + 1) * previous);
  previous = last;
  s.blocks = 0;
}

// Columns: each adds its limit + 1.
CR_KERNEL inline void end_column_streak(streak& s, int64_t& upper, uint64_t& columns) noexcept {
  if (s.blocks == 0) return;
  upper = last_lane(s.last);
  columns += static_cast<uint64_t>(flush(s.sum) + s.blocks * lanes::width);
  s.blocks = 0;
}

// Out of line, so that the run loop it is called from stays small.
template <bool z_is_row>
CR_KERNEL __attribute__((noinline)) stretch cut_stretch(const cut_row& r, int64_t j0, int64_t k0, const method& how) noexcept {
  constexpr int width = lanes::width;
  stretch out{j0, k0, false, -1, 0, 0};
  alignas(32) int32_t at[width];
  const lanes::vd lane = lanes::iota();  // 0, 1, ..., width - 1
  const lanes::vd one = lanes::set1(1.0), two = lanes::set1(2.0), step = lanes::set1(width);
  const lanes::vd threshold = lanes::set1(r.threshold), t_row = lanes::set1(r.t_row);
  const lanes::vd run2 = lanes::set1(r.run2), column2 = lanes::set1(r.column2);
  const lanes::vd inverse_run2 = lanes::set1(1.0 / r.run2), inverse_column2 = lanes::set1(1.0 / r.column2);
  const lanes::vd band_base = lanes::set1(static_cast<double>(r.m - 2));  // the band: j + k >= m - 2
  const lanes::vd j_end = lanes::set1(static_cast<double>(r.j_end));
  const lanes::vd skew = lanes::set1(static_cast<double>(how_skew(how)));

  // The levels, from k0 down to the split.  Lane l of a block is level
  // top - l; its run of columns is (J(k + 1), J(k)], with J(k0 + 1) = j0 - 1.
  // Blocks whose every J is proved and inside the stretch only add their J
  // into the streak (see end_level_streak).
  const int64_t split = split_level(r, k0);
  int64_t previous = j0 - 1;  // J of the level above the one at hand
  int64_t top = k0;
  streak run{{lanes::set1(0.0), 0}, 0, 0, lanes::set1(0.0)};
  const lanes::vd first = lanes::set1(static_cast<double>(j0));
  lanes::vd level = lanes::sub(lanes::set1(static_cast<double>(top)), lane);
  lanes::vd terms = axis_terms(column2, odd_of(level));
  lanes::vd raw = boundary_half_index(threshold, t_row, terms, inverse_run2, skew);
  while (top >= split) {
    // The next block's square roots are issued before this block's tests.
    const lanes::vd next_level = lanes::sub(level, step);
    const lanes::vd next_terms = axis_terms(column2, odd_of(next_level));
    const lanes::vd next_raw = boundary_half_index(threshold, t_row, next_terms, inverse_run2, skew);
    // J(k) lies in [j0, hi]: j0 passes at every level up to k0, and hi is
    // the row's end or the first column of the near-cap band, m - k - 2,
    // whichever comes first.  (No bound depends on the blocks before, so
    // the blocks' estimates and tests overlap.)
    const lanes::vd hi = lanes::min(j_end, lanes::sub(band_base, level));
    const lanes::vd guess = lanes::whole(lanes::clamp(raw, first, hi));
    const lanes::vd b = odd_of(guess);
    const lanes::vd at_guess = lanes::either(lanes_inside<z_is_row>(threshold, t_row, axis_terms(run2, b), terms),
                                             lanes::equal(guess, first));
    const lanes::vd past_guess =
        lanes_inside<z_is_row>(threshold, t_row, axis_terms(run2, lanes::add(b, two)), terms);
    const lanes::vd at_hi = lanes::equal(guess, hi);
    // Proved, and neither at the row's end nor in the band, in every lane.
    const bool whole_block = top - (width - 1) >= split;
    const int good = lanes::mask(lanes::and_not(lanes::either(past_guess, at_hi), at_guess));
    const int used = whole_block ? width : static_cast<int>(top - split + 1);
    out.units += used;
    count_tests(how, 2 * used, used, 0);
    if (whole_block && good == (1 << width) - 1) {
      if (run.blocks++ == 0) run.first = top;
      add_lanes(run.sum, guess, out.columns);
      run.last = guess;
    } else {
      end_level_streak(run, top + 1, previous, out.columns);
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
          return out;
        }
        out.columns += static_cast<uint64_t>(k + 1) * static_cast<uint64_t>(J - previous);
        previous = J;
        if (J == r.j_end) {  // every column of the row is placed
          out.next_j = J + 1;
          out.row_done = true;
          out.last_nonempty = J;
          return out;
        }
      }
    }
    top -= width;
    level = next_level;
    terms = next_terms;
    raw = next_raw;
  }
  end_level_streak(run, top + 1, previous, out.columns);  // its last level: top + width - (width - 1)

  // The columns after J(split), each below the split level, a lane each.
  // Blocks whose every limit is proved and cut only add their limits (and
  // their number) into the streak.
  int64_t upper = split - 1;  // column previous + 1 fails at the split level
  int64_t j = previous + 1;
  if (upper < 0) {  // J(0) is placed: the rest of the row is empty
    out.next_j = j;
    out.row_done = true;
    out.last_nonempty = previous;
    return out;
  }
  const int64_t j_stop = r.j_end < r.m - 1 ? r.j_end : r.m - 1;  // the tip column m stays scalar
  const lanes::vd minus_one = lanes::set1(-1.0);
  const lanes::vd below_split = lanes::set1(static_cast<double>(upper));
  lanes::vd column = lanes::add(lanes::set1(static_cast<double>(j)), lane);
  terms = axis_terms(run2, odd_of(column));
  raw = boundary_half_index(threshold, t_row, terms, inverse_column2, skew);
  while (j <= j_stop) {
    const lanes::vd next_column = lanes::add(column, step);
    const lanes::vd next_terms = axis_terms(run2, odd_of(next_column));
    const lanes::vd next_raw = boundary_half_index(threshold, t_row, next_terms, inverse_column2, skew);
    // limit(j) lies in [-1, hi], hi = min(split - 1, m - j - 2); a limit of
    // m - j - 2 stands for "in the near-cap band".  floor(x) for x in
    // [-1, hi] is whole(x + 1) - 1 (whole truncates).
    const lanes::vd band = lanes::sub(band_base, column);
    const lanes::vd hi = lanes::min(below_split, band);
    const lanes::vd guess = lanes::sub(lanes::whole(lanes::add(lanes::clamp(raw, minus_one, hi), one)), one);
    const lanes::vd c = odd_of(guess);
    const lanes::vd empty = lanes::equal(guess, minus_one);
    const lanes::vd at_guess =
        lanes::either(lanes_inside<z_is_row>(threshold, t_row, terms, axis_terms(column2, c)), empty);
    const lanes::vd past_guess =
        lanes_inside<z_is_row>(threshold, t_row, terms, axis_terms(column2, lanes::add(c, two)));
    const lanes::vd at_hi = lanes::equal(guess, hi);
    const lanes::vd in_band = lanes::equal(guess, band);
    const bool whole_block = j + (width - 1) <= j_stop;
    // Proved, not empty and not in the band, in every lane.
    const int good = lanes::mask(lanes::and_not(
        lanes::either(lanes::either(lanes::and_not(at_hi, past_guess), empty), in_band), at_guess));
    const int used = whole_block ? width : static_cast<int>(j_stop - j + 1);
    out.units += used;
    count_tests(how, 2 * used, 0, used);
    if (whole_block && good == (1 << width) - 1) {
      ++run.blocks;
      add_lanes(run.sum, guess, out.columns);
      run.last = guess;
    } else {
      end_column_streak(run, upper, out.columns);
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
          return out;
        }
        if (k < 0) {  // column jl is empty, and so is the rest of the row
          out.next_j = jl;
          out.row_done = true;
          out.last_nonempty = jl - 1;
          return out;
        }
        out.columns += static_cast<uint64_t>(k + 1);
        upper = k;
      }
    }
    j += width;
    column = next_column;
    terms = next_terms;
    raw = next_raw;
  }
  end_column_streak(run, upper, out.columns);
  out.next_j = j_stop + 1;
  out.k_upper = upper;
  if (j_stop == r.j_end) {
    out.row_done = true;
    out.last_nonempty = r.j_end;
  }
  return out;
}
