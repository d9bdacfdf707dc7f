// SPDX-License-Identifier: MIT
// The exact searches.
//
// Step 6. For a predicate that is true up to some index and false after it
//    (a prefix predicate), each search below finds the last true index in
//    a range, whatever guess it starts from: it holds an index known true
//    (or the sentinel for "none") and one known false or past the range,
//    and each test narrows the gap between them, so the guesses only decide
//    how many tests it takes.  The ellipsoid test is such a predicate along
//    each axis (step 5, axes.h), so these find every limit the count needs.
#ifndef COUNT_REFLECTIONS_SEARCHES_H
#define COUNT_REFLECTIONS_SEARCHES_H

#include <stdint.h>

#include "policy.h"

namespace count_reflections_detail {
namespace {  // internal linkage: see method/ellipsoid.h

// The last true index in [known_true, known_false), given pred(known_true)
// (or known_true a sentinel that stands for "none") and, when known_false is
// inside the predicate's domain, !pred(known_false).  Bisection: pred is
// called only strictly between the two.
template <class Pred>
inline int64_t bisect_last_true(int64_t known_true, int64_t known_false, Pred&& pred) noexcept {
  while (known_false - known_true > 1) {
    const int64_t mid = known_true + (known_false - known_true) / 2;
    if (pred(mid)) known_true = mid;
    else known_false = mid;
  }
  return known_true;
}

// The last true index in [from, to], given from <= to and pred(from).
// Galloping up: tests from + 1, from + 3, from + 7, ... then bisects, so a
// limit d steps away costs about 2 log2(d) tests.
template <class Pred>
inline int64_t gallop_up(int64_t from, int64_t to, Pred&& pred) noexcept {
  policy::check(from <= to, "gallop_up over an empty range");
  if (from == to) return from;
  int64_t step = 1;
  while (true) {
    if (to - from <= step) return pred(to) ? to : bisect_last_true(from, to, pred);
    if (!pred(from + step)) return bisect_last_true(from, from + step, pred);
    from += step;
    step *= 2;
  }
}

// The last true index in [lo, from], given pred(lo), or lo a sentinel that
// stands for "none" (lo = -1 with the predicate defined from 0: then the
// result is -1 when nothing passes).  Galloping down: tests from, from - 1,
// from - 3, from - 7, ... while they stay above lo + 1, then lo + 1, then
// bisects between the last passing and the last failing.  Needs lo <= from.
template <class Pred>
inline int64_t gallop_down(int64_t lo, int64_t from, Pred&& pred) noexcept {
  policy::check(lo <= from, "gallop_down over an empty range");
  if (from == lo || pred(from)) return from;
  int64_t step = 1;
  while (true) {
    if (from - lo <= step + 1) return lo + 1 < from && pred(lo + 1) ? bisect_last_true(lo + 1, from, pred) : lo;
    if (pred(from - step)) return bisect_last_true(from - step, from, pred);
    from -= step;
    step *= 2;
  }
}

}  // namespace
}  // namespace count_reflections_detail

#endif
