// SPDX-License-Identifier: MIT
// The count column by column, worked out from the definition on its own,
// sharing no code with the library's source.
//
// The ellipsoid sum depends on the odd coordinates' magnitudes only (each
// term is (w * u) * u, and round to nearest is symmetric), and it never
// falls as one magnitude grows (the terms are >= 0 and rounding is
// monotone).  So along any axis, with the other two magnitudes held, the
// passing odd magnitudes are 1, 3, ..., c for one limit c (-1: none), and c
// never grows with the other two.  The count takes the columns along one
// axis (the walked one) and, for every pair (a, b) of odd magnitudes on the
// other two, adds the octahedron points that map to the pair with a passing
// magnitude on the walked axis:
//
// - The odd image of an integer X is 2 ceil(X / 2) - 1: X itself when odd,
//   X - 1 when even.  So the odd coordinate a has the preimages a and a + 1,
//   and -a has -a and -a + 1: |X| is a - 1 once, a twice and a + 1 once.
//   Over the signs of the pair, the two preimages' magnitudes add up to
//   a + b - 2 + e, e = 0 .. 4, for 1, 4, 6, 4, 1 of the sixteen.
// - With R >= 0 left for the walked axis, the Z whose image has magnitude
//   at most c are -c .. c + 1, so min(R, c) + min(R, c + 1) + 1 of them lie
//   in |Z| <= R (none for c = -1).
//
// Which axis plays which part changes nothing but the cost, which grows with
// the outer axis's reach times the sum of the other two: the outer axis is
// the one the ellipsoid reaches least far.  The sum is formed in the
// definition's order, (x + y) + z, whatever the parts.
//
// Every operation is rounded to a double on its own: each value goes
// through an empty asm that claims to change it, so no build (the ones with
// -ffp-contract=fast -march=native among them) can fuse a product into a
// sum; the target is also compiled with -ffp-contract=off.
#include "column_count.h"

#if defined(__FAST_MATH__)
#error "the column count must not be built with -ffast-math"
#endif

namespace {

double rounded(double v) {
  __asm__("" : "+x"(v));
  return v;
}
double times(double a, double b) { return rounded(a * b); }
double plus(double a, double b) { return rounded(a + b); }

int64_t smaller(int64_t a, int64_t b) { return a < b ? a : b; }

// The definition's term (w * u) * u at an odd magnitude (below 2^32: the
// conversion is exact).
double term(double w, int64_t u) { return times(times(w, double(u)), double(u)); }

// The octahedron points whose odd magnitudes on the two outer axes are
// (a, b) (s = a + b - 2 the least sum of their preimages' magnitudes) and
// on the walked axis at most c, within shell limit n.
uint64_t points(int64_t n, int64_t s, int64_t c) {
  // Room for c + 1 on the walked axis after every preimage pair: all 2c + 2
  // magnitudes count, for each of the sixteen pairs.
  if (n - s - 4 >= c + 1) return 32 * uint64_t(c + 1);
  static const uint64_t pairs[5] = {1, 4, 6, 4, 1};
  uint64_t total = 0;
  for (int e = 0; e < 5; ++e) {
    const int64_t left = n - s - e;
    if (left < 0) break;
    total += pairs[e] * uint64_t(smaller(left, c) + smaller(left, c + 1) + 1);
  }
  return total;
}

// The largest odd magnitude in [1, top] that passes, or -1: the passing
// ones form a prefix, so halving finds it.
template <class Passes>
int64_t largest_passing(int64_t top, Passes&& passes) {
  int64_t pass = -1, fail = (top - 1) / 2 + 1;  // half-indices q of 2q + 1
  while (fail - pass > 1) {
    const int64_t mid = pass + (fail - pass) / 2;
    if (passes(2 * mid + 1)) pass = mid;
    else fail = mid;
  }
  return pass < 0 ? -1 : 2 * pass + 1;
}

struct ellipsoid_test {
  double weight[3];  // squared, by axis x, y, z
  double threshold;

  // The test at odd magnitudes by axis, from their terms.
  bool passes_terms(const double (&t)[3]) const { return threshold > plus(plus(t[0], t[1]), t[2]); }
  bool passes(int64_t x, int64_t y, int64_t z) const {
    const double t[3] = {term(weight[0], x), term(weight[1], y), term(weight[2], z)};
    return passes_terms(t);
  }
};

}  // namespace

namespace column {

unsigned __int128 exact_count(int32_t max_shell, double scale_x, double scale_y, double scale_z, double radius,
                              double radius_scale) {
  const double r = times(radius, radius_scale);
  const ellipsoid_test t{{times(scale_x, scale_x), times(scale_y, scale_y), times(scale_z, scale_z)}, times(r, r)};
  const int64_t n = max_shell;
  if (n < 0 || !t.passes(1, 1, 1)) return 0;  // the smallest sum fails: so does every other

  // The reach along each axis, the others at 1, up to the first magnitude
  // past any preimage of the octahedron (n + 1 or n + 2).
  int64_t reach[3];
  for (int axis = 0; axis < 3; ++axis)
    reach[axis] = largest_passing((n + 1) | 1, [&](int64_t u) {
      return t.passes(axis == 0 ? u : 1, axis == 1 ? u : 1, axis == 2 ? u : 1);
    });
  const int outer = reach[0] <= reach[1] && reach[0] <= reach[2] ? 0 : reach[1] <= reach[2] ? 1 : 2;
  const int middle = outer == 0 ? 1 : 0, walked = 3 - outer - middle;

  unsigned __int128 total = 0;
  // The limit at (a, 1) of the row before, or a bound on it: no row's is
  // larger.
  int64_t row_first = n | 1;
  for (int64_t a = 1; a - 1 <= n && row_first > 0; a += 2) {
    double terms[3];
    terms[outer] = term(t.weight[outer], a);
    int64_t c = -1, c_of_term = -1;
    for (int64_t b = 1; (a - 1) + (b - 1) <= n; b += 2) {
      terms[middle] = term(t.weight[middle], b);
      // Walking along z, x + y is the same for every test of the column.
      const double x_and_y = walked == 2 ? plus(terms[0], terms[1]) : 0.0;
      auto passes = [&](int64_t z) {
        if (z != c_of_term) {
          c_of_term = z;
          terms[walked] = term(t.weight[walked], z);
        }
        return walked == 2 ? t.threshold > plus(x_and_y, terms[2]) : t.passes_terms(terms);
      };
      // Every magnitude this pair leaves room for on the walked axis is at
      // most `room`: any limit from the first odd number at or above it on
      // counts the same.
      const int64_t room = n - (a - 1) - (b - 1);
      const int64_t cap = room | 1;
      if (b == 1) {
        c = row_first = largest_passing(smaller(row_first, cap), passes);
      } else {
        // Down one step at a time; after a few, a look at magnitude 1 first,
        // so that a row that ends at this b costs a few tests, not one for
        // every magnitude below the last limit.
        c = smaller(c, cap);
        for (int steps = 1; c > 0 && !passes(c); ++steps) {
          c -= 2;
          if (steps == 4 && c > 1 && !passes(1)) c = -1;
        }
      }
      if (c < 0) break;  // nothing passes here, nor at any larger b (nor, at b = 1, in any later row)
      total += points(n, a + b - 2, c);
    }
  }
  return total;
}

int64_t count(int32_t max_shell, double scale_x, double scale_y, double scale_z, double radius,
              double radius_scale) {
  const unsigned __int128 exact = exact_count(max_shell, scale_x, scale_y, scale_z, radius, radius_scale);
  return exact > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(exact);
}

}  // namespace column
