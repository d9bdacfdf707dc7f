// SPDX-License-Identifier: MIT
// libFuzzer target: the exported function against both references, the
// literal enumeration (which shares no code with the library) and the
// eight-pass count.
//
// Input: one byte choosing max_shell, then five doubles as raw bit patterns
// (so NaNs, infinities, subnormals and signed zeros all appear), missing
// bytes read as zero.  Usually max_shell is small (-2..16) and the two
// counts are compared directly.  Now and then it is an int32 extreme: the
// smallest gives 0; the largest is tried only on an ellipsoid bounded well
// inside shell 30 (every weight at least 1 in magnitude, threshold at most
// 100), whose count must then equal the references' count at shell 30.
//
// A 42nd byte, when present, also picks a method of the test-only build:
// the kernel (SSE2, AVX2 where the CPU has it, the run loop alone, or the
// product's choice), whether every stretch goes to it (the crossover and
// the gates at 0) or only those the product gives it, and a skew added to
// every estimate (so that the exact fallbacks run); that count must match
// too.
//
// A 43rd byte, when present, makes a larger call through the automatic
// path with the gates lowered, so that the fuzzer reaches the kernels as
// the product does, SSE2 first and then AVX2: max_shell from 24 to 534, the
// crossover from 0 to 7 (with no call too small and no stretch too short),
// the switch to AVX2 after 0 to 48 units and streaks
// of 1 to 4 blocks.  Its count must equal the run loop alone's (the shells
// are too large for the literal enumeration, which checks the run loop
// alone on the small ones above).
//
// Bytes 43 on, when present, are a shaped call (see `shaped` below): an
// ellipsoid built to reach what raw bit patterns almost never do, the
// kernels' rarer branches.  Its surface goes through a chosen odd lattice
// point (the radius whose threshold comes nearest the point's sum, then
// stepped by a few ulps), or grazes the octahedron's face (a quarter of
// them square floors, their x and y weights equal or opposite, which the
// count mirrors, against the run loop alone over every pair); or the same
// shape is moved to the exponent's extremes (subnormal squared weights,
// sums near overflow, an infinite threshold); or its count passes
// INT64_MAX; or one row's sums are rounded so coarsely that its limits fall
// in steps of the rounding.  A knob byte picks the method of the test-only
// build.  Each is checked against the literal enumeration at small sizes
// and against the run loop alone otherwise, and the exported function
// against the same.  LLVMFuzzerCustomMutator writes such records now and
// then.  The inputs without them read as before.
//
// Every call the test-only build makes is also checked, kind by kind,
// against the header's bounds on its work for its knobs
// (count_reflections_work_items_as; testing.cpp's count_with aborts on one
// passed), and each larger and shaped call is made once more with the
// shipped knobs, so that the fuzzer searches for a shape whose work breaks
// a bound as it searches for a wrong count.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "count_reflections.h"
#include "testing/eight_pass.h"
#include "literal_count.h"
#include "odd_point_sum.h"
#include "testing/testing.h"

namespace {

double real_at(const uint8_t* data, size_t size, size_t offset) {
  uint8_t bytes[8] = {};
  if (offset < size) std::memcpy(bytes, data + offset, size - offset < 8 ? size - offset : 8);
  double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Every point that can pass has |X|, |Y|, |Z| <= 10, so lies within shell 30.
bool bounded_inside_shell_30(const double (&r)[5]) {
  for (int axis = 0; axis < 3; ++axis)
    if (!(std::fabs(r[axis]) >= 1.0) && !std::isnan(r[axis])) return false;
  const double radius = r[3] * r[4];
  return std::isnan(radius) || radius * radius <= 100.0;
}

[[noreturn]] void mismatch(int32_t n, const double (&r)[5], int64_t fast, const char* reference,
                          int64_t expected) {
  std::fprintf(stderr, "count_reflections_shoebox_test(%d, %a, %a, %a, %a, %a) = %lld, %s %lld\n", n,
               r[0], r[1], r[2], r[3], r[4], static_cast<long long>(fast), reference,
               static_cast<long long>(expected));
  std::abort();
}

}  // namespace

// The shaped call: bytes 43 on.
namespace shaped {

namespace cr = count_reflections_detail;
constexpr double inf = std::numeric_limits<double>::infinity();

constexpr size_t at = 43;    // where the record starts
constexpr size_t size = 23;  // its bytes; missing ones read as zero

// The record's fields, by offset.
enum field : size_t {
  kind_byte = 0,    // what to build, % 5: through a point, grazing a face, at the exponent's extremes,
                    // saturated, one row that the rounding shapes (run)
  knob_byte = 1,    // the method's knobs (method_of)
  knob_value = 2,   // their values
  shell_word = 3,   // max_shell (shell_of)
  scale_words = 5,  // three scales, 2^-8 to 2^8 (scale_of)
  point_words = 11, // three half-indices of the odd point
  ulp_byte = 17,    // radius ulps from the point's surface, -8 to 7
  radius_scale_byte = 18,
  offset_byte = 19, // how far inside the face a grazing point lies (a rounded row's rounding)
  variant_byte = 20, // each kind's variants
  extra_word = 21,   // the saturated wedge's width; a rounded row's second weight; a surface's
                     // square floor (x and y weights equal, or opposite: the mirror)
};

struct reader {
  const uint8_t* data;
  size_t size;
  uint8_t byte(size_t offset) const { return offset < size ? data[offset] : 0; }
  uint16_t word(size_t offset) const { return uint16_t(byte(offset) | byte(offset + 1) << 8); }
};

struct call {
  int32_t n;
  double sx, sy, sz, radius, radius_scale;
};

[[noreturn]] void mismatch(const call& c, const cr::testing_method& how, const char* what, int64_t got,
                          const char* reference, int64_t expected) {
  std::fprintf(stderr,
               "shaped call count_reflections_shoebox_test(%d, %a, %a, %a, %a, %a): %s (kernel %s, "
               "crossover %lld, call size %lld, AVX2 after %lld units, streak limit %lld, skew %lld, "
               "AVX2 refused %d) = %lld, %s %lld\n",
               c.n, c.sx, c.sy, c.sz, c.radius, c.radius_scale, what, cr::kernel_name(how.choice),
               static_cast<long long>(how.crossover), static_cast<long long>(how.call_size),
               static_cast<long long>(how.avx2_after_units), static_cast<long long>(how.streak_limit),
               static_cast<long long>(how.skew), how.refuses_avx2 ? 1 : 0, static_cast<long long>(got), reference,
               static_cast<long long>(expected));
  std::abort();
}

int64_t count_with(const cr::testing_method& how, const call& c) {
  return cr::count_with(how, c.n, c.sx, c.sy, c.sz, c.radius, c.radius_scale);
}

int64_t exported(const call& c) {
  return count_reflections_shoebox_test(c.n, c.sx, c.sy, c.sz, c.radius, c.radius_scale);
}

// The reference of the larger calls: the run loop alone, over every pair
// (not mirrored), so that a fault of the mirror shows against it.
cr::testing_method run_loop_alone(bool rescale) {
  cr::testing_method how;
  how.choice = cr::kernel::run_loop_alone;
  how.rescales = rescale;
  how.mirrors = false;
  return how;
}

// The knobs: the kernel (automatic twice as often), AVX2 refused, the
// crossover lowered to 0..7 (every stretch to a kernel, every call through
// the gates, the mirror's from max_shell 0) or the product's with only the
// call-size gate open, the switch to AVX2 after 0 to 48 units, streaks of 1
// to 4 blocks, a skew of the estimates.  Each off is the product's own
// value.
cr::testing_method method_of(uint8_t knobs, uint8_t value) {
  static const int64_t skews[] = {-1, 1, -2, 3, -7, 12, -1000, 1000};
  static const cr::kernel kernels[] = {cr::kernel::automatic, cr::kernel::sse2, cr::kernel::avx2,
                                       cr::kernel::automatic};
  cr::testing_method how;
  how.choice = kernels[knobs & 3];
  if (how.choice == cr::kernel::avx2 && !cr::avx2_available()) how.choice = cr::kernel::sse2;
  how.refuses_avx2 = (knobs & 4) != 0;
  if (knobs & 8) {  // every stretch to a kernel, every call through the gates (the mirror's too)
    how.crossover = value % 8;
    how.call_size = 0;
    how.shortest_stretch = 1;
    how.mirrored_from = 0;
  }
  if (knobs & 16) how.call_size = 0;
  if (knobs & 32) how.avx2_after_units = 16 * ((value >> 3) % 4);
  if (knobs & 64) how.streak_limit = 1 + (value >> 5) % 4;
  if (knobs & 128) how.skew = skews[(value + (value >> 3)) % 8];
  return how;
}

// max_shell from a word: 24 to 40 (the literal enumeration's sizes) a
// quarter of the time, else 41 to 3,040 (the run loop alone's); at least
// `least`.
constexpr int32_t literal_sizes = 40;
int32_t shell_of(uint16_t word, int32_t least) {
  const int32_t n = (word & 3) == 0 ? 24 + (word >> 2) % 17 : literal_sizes + 1 + (word >> 2) % 3000;
  return n < least ? least + n % 64 : n;
}

// 2^-8 to 2^8, twelve bits of mantissa.
double scale_of(uint16_t word) { return std::ldexp(1.0 + (word & 0xfff) / 4096.0, int(word >> 12) - 8); }

double threshold_of(double radius, double radius_scale) {
  const volatile double r = radius * radius_scale;
  return r * r;
}

// The radius whose threshold comes nearest `sum` (equal to it where a
// square rounds to it), then `ulps` ulps away.  The radius scale is a power
// of two, so radius * radius_scale is exact.
double radius_through(double sum, double radius_scale, int ulps) {
  if (!(sum >= 0.0)) return std::numeric_limits<double>::quiet_NaN();
  if (sum > DBL_MAX) return inf;
  const double guess = std::sqrt(sum) / radius_scale;
  double best = guess, gap = std::fabs(threshold_of(guess, radius_scale) - sum);
  double below = guess, above = guess;
  for (int k = 0; k < 3; ++k) {
    below = std::nextafter(below, 0.0);
    above = std::nextafter(above, inf);
    for (double r : {below, above}) {
      const double g = std::fabs(threshold_of(r, radius_scale) - sum);
      if (g < gap) best = r, gap = g;
    }
  }
  for (; ulps > 0; --ulps) best = std::nextafter(best, inf);
  for (; ulps < 0; ++ulps) best = std::nextafter(best, 0.0);
  return best;
}

double odd_of(uint16_t half_index, int32_t n) { return 2.0 * (half_index % (n / 2 + 2)) + 1.0; }

// The nearest odd magnitude at least 1.
double nearest_odd(double u) { return u < 1.0 ? 1.0 : 2.0 * std::floor(u / 2.0) + 1.0; }

// The ellipsoid's surface through an odd point: one given by the record,
// or (grazing) the point a + b + c = n + 2 - offset where the ellipsoid's
// normal is (1, 1, 1), the face's own, so that it touches the octahedron's
// face near there and the rows' boundaries run along the near-cap band.
call near_surface(const reader& r, int32_t least_shell, bool grazing) {
  call c;
  c.n = shell_of(r.word(shell_word), least_shell);
  c.sx = scale_of(r.word(scale_words));
  c.sy = scale_of(r.word(scale_words + 2));
  c.sz = scale_of(r.word(scale_words + 4));
  const int floor_kind = r.byte(extra_word) % 4;  // a quarter of square floors, a sign flipped in half of them
  if (floor_kind == 1) c.sy = c.sx;
  if (floor_kind == 2) c.sy = -c.sx;
  c.radius_scale = std::ldexp(1.0, r.byte(radius_scale_byte) % 5 - 2);
  double x, y, z;
  if (grazing) {
    const double inverse[3] = {1.0 / (c.sx * c.sx), 1.0 / (c.sy * c.sy), 1.0 / (c.sz * c.sz)};
    const double reach = c.n + 2.0 - (int(r.byte(offset_byte) % 40) - 8);
    const double total = inverse[0] + inverse[1] + inverse[2];
    x = nearest_odd(reach * inverse[0] / total);
    y = nearest_odd(reach * inverse[1] / total);
    z = nearest_odd(reach * inverse[2] / total);
  } else {
    x = odd_of(r.word(point_words), c.n);
    y = odd_of(r.word(point_words + 2), c.n);
    z = odd_of(r.word(point_words + 4), c.n);
  }
  const double sum = test_support::sum_at(c.sx, c.sy, c.sz, x, y, z);
  c.radius = radius_through(sum, c.radius_scale, int(r.byte(ulp_byte) % 16) - 8);
  return c;
}

// The same shape at the exponent's extremes, every weight and the radius
// scaled by one power of two (exact while the scaled values stay normal):
// squared weights subnormal; the threshold near overflow; the threshold
// infinite, the surface where the sum overflows; or one axis's weight alone
// subnormal.  Each at max_shell 64 or more, where the count scales
// subnormal weights into the normal range.
call at_extremes(const reader& r) {
  call c = near_surface(r, 64, (r.byte(variant_byte) & 4) != 0);
  const double threshold = threshold_of(c.radius, c.radius_scale);
  if (!(threshold > 0.0) || !(threshold <= DBL_MAX)) return c;
  const int variant = r.byte(variant_byte) % 4;
  const int wiggle = r.byte(variant_byte) >> 3;
  int e = 0;
  if (variant == 0) e = -(528 + wiggle % 24);                   // weights 2^-1056 and below
  if (variant == 1) e = (1022 - std::ilogb(threshold)) / 2 - wiggle % 3;  // T near 2^1022
  if (variant == 2) e = (1024 - std::ilogb(threshold)) / 2;    // the sum overflows near the point
  if (variant == 3) {
    double* axis[3] = {&c.sx, &c.sy, &c.sz};
    *axis[wiggle % 3] = std::ldexp(*axis[wiggle % 3], -(520 + wiggle % 20));
    return c;
  }
  c.sx = std::ldexp(c.sx, e);
  c.sy = std::ldexp(c.sy, e);
  c.sz = std::ldexp(c.sz, e);
  c.radius = variant == 2 ? inf : std::ldexp(c.radius, e);
  return c;
}

// Whether the run loop alone counts the call quickly: its rows times the
// two other reaches, each in half-indices and at most n / 2, within a
// budget of about 0.2 ms of the run loop alone, or (`large`) four times
// that, enough for a call of a few dozen rows to pass the units after which
// the product's automatic choice takes AVX2.
bool affordable(const call& c, bool large) {
  const double threshold = threshold_of(c.radius, c.radius_scale);
  if (!(threshold > 0.0)) return true;
  const double room = threshold < DBL_MAX ? threshold : DBL_MAX;
  double reach[3];
  const double weights[3] = {c.sx * c.sx, c.sy * c.sy, c.sz * c.sz};
  for (int a = 0; a < 3; ++a) {
    const double h = weights[a] > 0.0 ? (std::sqrt(room / weights[a]) - 1.0) / 2.0 : inf;
    reach[a] = h < c.n / 2 ? (h > 0.0 ? h : 0.0) : c.n / 2;
  }
  const double rows = std::fmin(reach[0], std::fmin(reach[1], reach[2]));
  return (rows + 1.0) * (reach[0] + reach[1] + reach[2] - rows + 2.0) <= (large ? 80000.0 : 20000.0);
}

// The method of the knobs and the exported function against the literal
// enumeration (small shells) or the run loop alone (`raw`: without scaling
// subnormal weights, so that the reference takes none of that step).
void check(const call& c, const cr::testing_method& how, bool raw) {
  const int64_t expected = c.n <= literal_sizes
                               ? literal::count(c.n, c.sx, c.sy, c.sz, c.radius, c.radius_scale)
                               : count_with(run_loop_alone(!raw), c);
  const char* reference = c.n <= literal_sizes ? "literal enumeration" : "run loop alone";
  const int64_t got = count_with(how, c);
  if (got != expected) mismatch(c, how, "method", got, reference, expected);
  // With the shipped library's knobs, whose work the test-only build checks
  // kind by kind against the header's bounds (count_reflections_work_items).
  const cr::testing_method shipped_knobs{};
  const int64_t shipped = count_with(shipped_knobs, c);
  if (shipped != expected) mismatch(c, shipped_knobs, "method as shipped", shipped, reference, expected);
  const int64_t product = exported(c);
  if (product != expected) mismatch(c, how, "exported", product, reference, expected);
}

// Counts that pass INT64_MAX.  Variant 0: the whole of row a = 1 at
// max_shell near INT32_MAX, inside an ellipsoid that holds the octahedron's
// row but not its corner, so that the kernels serve and the first run
// saturates.  Otherwise: one row, a = 1 (the weight along the row axis is a
// quarter of the threshold), whose disc b^2 + c^2 < 3T/4 comes within eps
// of the octahedron's edge, at the max_shell where the row holds about
// INT64_MAX points; the radius is bisected until one ulp takes the count
// past INT64_MAX.  The row's last cut columns are the last thing it adds,
// in one stretch, and the count saturates there.  Checked against the run
// loop alone on both sides, and a few ulps further out (variant 2).
void saturate(const reader& r, const cr::testing_method& how) {
  const int variant = (r.byte(variant_byte) & 3) % 3;
  const int row_axis = (r.byte(variant_byte) >> 2) % 3;
  const cr::testing_method alone = run_loop_alone(true);
  if (variant == 0) {
    call c;
    c.n = std::numeric_limits<int32_t>::max() - r.byte(shell_word);
    c.sx = 1.0 + r.byte(scale_words) / 1024.0;
    c.sy = 1.0 + r.byte(scale_words + 2) / 1024.0;
    c.sz = 1.0 + r.byte(scale_words + 4) / 1024.0;
    c.radius = (c.n + 4.0) * 1.25 * (1.0 + 0.3 * r.byte(offset_byte) / 256.0);
    c.radius_scale = 1.0;
    const int64_t expected = count_with(alone, c);
    if (expected != INT64_MAX) mismatch(c, alone, "run loop alone", expected, "saturated", INT64_MAX);
    const int64_t got = count_with(how, c);
    if (got != expected) mismatch(c, how, "method", got, "run loop alone", expected);
    if (exported(c) != expected) mismatch(c, how, "exported", exported(c), "run loop alone", expected);
    return;
  }
  const double eps = 5e4 + 8.0 * r.word(extra_word);
  const double m = std::floor(std::sqrt((9223372036854775807.0 + 64.0 * eps * eps) / 32.0));
  call c;
  c.n = int32_t(2 * m) + (r.byte(shell_word) & 1);
  c.radius_scale = 1.0;
  auto radius_at = [](double rho) { return (2.0 * rho + 1.0) / std::sqrt(0.75); };
  double lo = radius_at(m - 1.5 * eps), hi = radius_at(m - 0.6 * eps);
  double* axis[3] = {&c.sx, &c.sy, &c.sz};
  c.sx = c.sy = c.sz = 1.0;
  *axis[row_axis] = radius_at(m - eps) / 2.0;
  auto at = [&](double radius) {
    c.radius = radius;
    return count_with(how, c);
  };
  if (at(lo) == INT64_MAX || at(hi) != INT64_MAX) return;
  uint64_t lo_bits, hi_bits;
  std::memcpy(&lo_bits, &lo, 8);
  std::memcpy(&hi_bits, &hi, 8);
  while (hi_bits - lo_bits > 1) {  // positive doubles order as their bits
    const uint64_t mid_bits = lo_bits + (hi_bits - lo_bits) / 2;
    double mid;
    std::memcpy(&mid, &mid_bits, 8);
    (at(mid) == INT64_MAX ? hi_bits : lo_bits) = mid_bits;
  }
  std::memcpy(&lo, &lo_bits, 8);
  std::memcpy(&hi, &hi_bits, 8);
  if (variant == 2)
    for (int k = r.byte(ulp_byte) % 8; k > 0; --k) hi = std::nextafter(hi, inf);
  for (double radius : {lo, hi}) {
    c.radius = radius;
    const int64_t expected = count_with(alone, c);
    const int64_t got = count_with(how, c);
    if (got != expected) mismatch(c, how, "method", got, "run loop alone", expected);
    if (exported(c) != expected) mismatch(c, how, "exported", exported(c), "run loop alone", expected);
    // Below INT64_MAX at lo, as the method's probes found (got == expected);
    // past it at hi, as they found too, or a few ulps further out, where
    // the count cannot have fallen.
    if (radius == hi && expected != INT64_MAX) mismatch(c, how, "run loop alone", expected, "saturated", INT64_MAX);
  }
}

// One row that the rounding shapes: a = 1, whose term 2^e is so much larger
// than the disc's b^2 + c^2 < R (2 rho + 1 across) that the sum is rounded
// to multiples of R / 2^q, q from 2 to 25, when the terms are added.  The
// limits then fall in steps of the rounding, not of the disc: runs of equal
// limit on the steep side too, where a smooth boundary has none, and
// columns that reach the near-cap band after the slope -1 split.  The
// octahedron's edge lies a few half-indices past the disc's last column,
// or grazes the disc where its slope is -1 (b + c = sqrt(2 R)).  One input
// in eight has a long row, rho from 600 to 16,982, rounded coarsely (q at most
// 7, so that its runs of equal limit are long and the run loop alone takes
// few): enough units in one call for the automatic choice to take AVX2 at
// the product's threshold, in the exported function too.
call rounded_row(const reader& r) {
  const uint16_t across = r.word(point_words);
  const bool long_row = across % 8 == 0;
  const double rho = long_row ? 600 + 2 * (across >> 3) : 8 + (across >> 3) % 600;
  const double disc = (2.0 * rho + 1.0) * (2.0 * rho + 1.0);
  const int q = 2 + r.byte(offset_byte) % (long_row ? 6 : 24);
  const int e = 52 + std::ilogb(disc) - q;
  call c;
  c.radius_scale = 1.0;
  c.sx = c.sy = c.sz = 1.0;
  double* axis[3] = {&c.sx, &c.sy, &c.sz};
  const int row_axis = (r.byte(variant_byte) >> 6) % 3;
  *axis[row_axis] = std::ldexp(1.0, e / 2) * (e % 2 != 0 ? std::sqrt(2.0) : 1.0);
  *axis[(row_axis + 1 + r.byte(extra_word) % 2) % 3] = 1.0 + (r.word(scale_words) & 0xfff) / 4096.0;
  const double row_term = *axis[row_axis] * *axis[row_axis];
  c.radius = radius_through(row_term + disc, 1.0, int(r.byte(ulp_byte) % 16) - 8);
  // The disc the rounding leaves: a sum passes below the threshold less
  // half an ulp of the row's term.  (The kernels' split is estimated from
  // the whole room, and so lies above its slope -1 level when the rounding
  // is coarse.)
  const double room = threshold_of(c.radius, 1.0) - row_term - 0.5 * std::ldexp(1.0, e - 52);
  const double across_left = room > 0.0 ? std::sqrt(room) : 0.0;
  const double edge = (r.byte(variant_byte) & 32) != 0 ? std::sqrt(2.0) * across_left - 2.0 : across_left - 1.0;
  c.n = int32_t(edge) + int32_t(r.byte(variant_byte) % 32) - 8;
  return c;
}

void run(const uint8_t* data, size_t size) {
  const reader r{data, size};
  const cr::testing_method how = method_of(r.byte(knob_byte), r.byte(knob_value));
  switch (r.byte(kind_byte) % 5) {
    case 0:
    case 1: {  // one input in 16 may be large
      const call c = near_surface(r, 0, r.byte(kind_byte) % 5 == 1);
      if (affordable(c, r.byte(variant_byte) % 16 == 15)) check(c, how, false);
      return;
    }
    case 2: {
      const call c = at_extremes(r);
      if (affordable(c, false)) check(c, how, true);
      return;
    }
    case 3:
      saturate(r, how);
      return;
    default:
      check(rounded_row(r), how, false);  // one row, its work bounded by rho
  }
}

}  // namespace shaped

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  double r[5];
  for (int k = 0; k < 5; ++k) r[k] = real_at(data, size, 1 + 8 * size_t(k));
  const uint8_t selector = data[0];
  int32_t n = int32_t(selector % 19) - 2;
  int32_t reference_shell = n;
  if (selector >= 243) {  // about one input in 20
    if (selector & 1) {
      n = reference_shell = std::numeric_limits<int32_t>::min();
    } else {
      if (!bounded_inside_shell_30(r)) return 0;
      n = std::numeric_limits<int32_t>::max();
      reference_shell = 30;
    }
  }
  const int64_t fast = count_reflections_shoebox_test(n, r[0], r[1], r[2], r[3], r[4]);
  const int64_t literal = literal::count(reference_shell, r[0], r[1], r[2], r[3], r[4]);
  if (fast != literal) mismatch(n, r, fast, "literal enumeration", literal);
  const int64_t eight_pass =
      count_reflections_detail::count_eight_pass(reference_shell, r[0], r[1], r[2], r[3], r[4]);
  if (fast != eight_pass) mismatch(n, r, fast, "eight-pass count", eight_pass);
  if (size > 41) {
    namespace cr = count_reflections_detail;
    static const int64_t skews[] = {0, -1, 1, -2, 3, -7, 12, -1000, 1000, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t pick = data[41];
    const cr::kernel kernels[] = {cr::kernel::sse2, cr::kernel::avx2, cr::kernel::run_loop_alone,
                                  cr::kernel::automatic};
    cr::kernel kernel = kernels[pick & 3];
    if (kernel == cr::kernel::avx2 && !cr::avx2_available()) kernel = cr::kernel::sse2;
    cr::testing_method how = (pick & 4) != 0 ? cr::every_stretch_forced(kernel) : cr::testing_method{};
    how.choice = kernel;
    how.skew = skews[(pick >> 3) & 15];
    const int64_t forced = cr::count_with(how, n, r[0], r[1], r[2], r[3], r[4]);
    if (forced != literal) mismatch(n, r, forced, "literal enumeration (forced method)", literal);
  }
  if (size > 42) {
    namespace cr = count_reflections_detail;
    const uint8_t pick = data[42];
    const int32_t large = 24 + 2 * int32_t(pick);
    cr::testing_method alone;
    alone.choice = cr::kernel::run_loop_alone;
    alone.mirrors = false;
    cr::testing_method automatic;
    automatic.crossover = pick % 8;
    automatic.call_size = 0;
    automatic.shortest_stretch = 1;
    automatic.avx2_after_units = 16 * ((pick >> 3) % 4);
    automatic.streak_limit = 1 + (pick >> 5) % 4;
    const int64_t expected = cr::count_with(alone, large, r[0], r[1], r[2], r[3], r[4]);
    const int64_t got = cr::count_with(automatic, large, r[0], r[1], r[2], r[3], r[4]);
    if (got != expected) mismatch(large, r, got, "run loop alone (automatic path, gates lowered)", expected);
    const int64_t shipped = cr::count_with(cr::testing_method{}, large, r[0], r[1], r[2], r[3], r[4]);
    if (shipped != expected) mismatch(large, r, shipped, "run loop alone (the shipped knobs)", expected);
  }
  if (size > shaped::at) shaped::run(data + shaped::at, size - shaped::at);
  return 0;
}

// Mostly libFuzzer's own mutations; now and then a fresh shaped record
// after the first 43 bytes (zeros where the input is shorter: a call of
// max_shell -2, which costs nothing), or one field of the record stepped
// by one, so that the fuzzer walks a shape's ulps, offsets and knobs.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  std::minstd_rand random(seed);
  const size_t full = shaped::at + shaped::size;
  if (max_size >= full && random() % 8 == 0) {
    if (size < shaped::at) std::memset(data + size, 0, shaped::at - size);
    for (size_t k = shaped::at; k < full; ++k) data[k] = uint8_t(random());
    return full;
  }
  if (size > shaped::at && random() % 4 == 0) {
    const size_t k = shaped::at + random() % (size - shaped::at);
    data[k] = uint8_t(data[k] + (random() % 2 != 0 ? 1 : -1));
    return size;
  }
  return LLVMFuzzerMutate(data, size, max_size);
}
