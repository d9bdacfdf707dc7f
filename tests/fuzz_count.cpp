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
// the switch to AVX2 after 0 to 48 units and streaks of 1 to 4 blocks.  Its
// count must equal the run loop alone's (the shells are too large for the
// literal enumeration, which checks the run loop alone on the small ones
// above).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "count_reflections.h"
#include "eight_pass.h"
#include "literal_count.h"
#include "testing.h"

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
    cr::testing_method automatic;
    automatic.crossover = pick % 8;
    automatic.call_size = 0;
    automatic.shortest_stretch = 1;
    automatic.avx2_after_units = 16 * ((pick >> 3) % 4);
    automatic.streak_limit = 1 + (pick >> 5) % 4;
    const int64_t expected = cr::count_with(alone, large, r[0], r[1], r[2], r[3], r[4]);
    const int64_t got = cr::count_with(automatic, large, r[0], r[1], r[2], r[3], r[4]);
    if (got != expected) mismatch(large, r, got, "run loop alone (automatic path, gates lowered)", expected);
  }
  return 0;
}
