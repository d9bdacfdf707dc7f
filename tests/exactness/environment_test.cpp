// SPDX-License-Identifier: MIT
// The count depends on the arguments alone, whatever floating-point
// environment the calling thread has set: traps enabled, a directed rounding
// mode, flush-to-zero and denormals-are-zero, or all of these at once.  And
// the call hands the caller's MXCSR back exactly as it was.
//
// Each environment runs in a child process of its own, so a trap (SIGFPE)
// fails that environment's test instead of ending the run.  The expected
// counts are computed first, in the default environment, by the parent.
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace test_support;

// MXCSR: flags in bits 0-5, DAZ 6, exception masks 7-12, rounding 13-14
// (nearest, down, up, toward zero), FTZ 15.
constexpr uint32_t ieee_default = 0x1F80;
constexpr uint32_t invalid_mask = 0x0080, divide_mask = 0x0200, overflow_mask = 0x0400;
constexpr uint32_t all_masks = 0x1F80;
constexpr uint32_t round_down = 0x2000, round_up = 0x4000, round_toward_zero = 0x6000;
constexpr uint32_t ftz_daz = 0x8040;
// A status flag the caller raised itself (underflow): the call must leave
// it raised, and raise none of its own.
constexpr uint32_t caller_flag = 0x0010;

struct environment {
  const char* name;
  uint32_t mxcsr;  // the caller's word, before its own flag is added
};

const environment environments[] = {
    {"Default", ieee_default},
    // What feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) sets.
    {"Traps", ieee_default & ~(invalid_mask | divide_mask | overflow_mask)},
    {"EveryTrap", ieee_default & ~all_masks},
    {"RoundDown", ieee_default | round_down},
    {"RoundUp", ieee_default | round_up},
    {"RoundTowardZero", ieee_default | round_toward_zero},
    {"FlushToZero", ieee_default | ftz_daz},  // and denormals are zero
    {"AllAtOnceDown", (ieee_default & ~all_masks) | round_down | ftz_daz},
    {"AllAtOnceUp", (ieee_default & ~all_masks) | round_up | ftz_daz},
    {"AllAtOnceTowardZero", (ieee_default & ~all_masks) | round_toward_zero | ftz_daz},
};

void PrintTo(const environment& e, std::ostream* os) {
  *os << e.name << " (MXCSR 0x" << std::hex << e.mxcsr << std::dec << ")";
}

struct expected_call {
  call input;
  int64_t count;
};

std::vector<call> calls_to_check() {
  std::vector<call> calls;
  for (const known_case& k : known_cases()) calls.push_back(k.input);  // worked, order, FMA, NaN, inf

  // Radii a few ulps either side of a lattice point's surface: the cases
  // that a directed rounding mode moves across the boundary.
  std::mt19937_64 rng(0xe7a1);
  std::uniform_real_distribution<double> positive(0.05, 2.5);
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t n = 1 + int32_t(rng() % 20);
    const double sx = positive(rng), sy = (rng() % 5 == 0) ? 0.0 : positive(rng), sz = positive(rng);
    auto odd_at_most = [&](int32_t m) { return double(2 * int32_t(rng() % uint32_t(m / 2 + 1)) + 1); };
    double r = std::sqrt(sum_at(sx, sy, sz, odd_at_most(n), odd_at_most(n), odd_at_most(n)));
    const int offset = int(rng() % 7) - 3;
    for (int k = 0; k < std::abs(offset); ++k) r = std::nextafter(r, offset < 0 ? 0.0 : inf);
    calls.push_back({n, sx, sy, sz, r, rng() % 3 == 0 ? 1.0 + 0x1p-52 * double(rng() % 4) : 1.0});
  }

  // Calls large enough for the cut-stretch kernels, SSE2 and then AVX2:
  // the switch covers them too.
  for (int32_t n : {300, 1000, 3000}) {
    calls.push_back({n, 1, 1, 1, n / 1.8, 1});
    calls.push_back({n, 1, 0.999, 0.996, 0.58 * n, 1});
    calls.push_back({n, 1, 1.3, 0.7, 0.6 * n, 1});
  }

  // Subnormal-heavy: squared weights, thresholds and sums at and below
  // 2^-1022, where flush-to-zero and denormals-are-zero would decide.
  std::uniform_real_distribution<double> mantissa(0.1, 2.0);
  for (int trial = 0; trial < 400; ++trial) {
    auto tiny = [&] { return std::ldexp(mantissa(rng), -515 - int(rng() % 30)); };
    call c{int32_t(rng() % 16), tiny(), tiny(), tiny(), 0, 1};
    if (rng() % 3 == 0) c.scale_y = mantissa(rng);
    if (rng() % 4 == 0) c.scale_z = std::ldexp(mantissa(rng), -1070);  // itself subnormal
    c.radius = tiny() * double(1 + rng() % 20);
    if (rng() % 4 == 0) c.radius_scale = std::ldexp(mantissa(rng), -1060);
    calls.push_back(c);
  }
  return calls;
}

const std::vector<expected_call>& expected_calls() {
  static const std::vector<expected_call> all = [] {
    std::vector<expected_call> out;
    for (const call& c : calls_to_check()) out.push_back({c, exported(c)});  // default environment
    return out;
  }();
  return all;
}

struct mismatch {
  size_t index;
  int64_t count;
  uint32_t before, after;
};

// In the child: every call under the caller's word; exits 0 when all counts
// match and every call left MXCSR as it found it.
[[noreturn]] void check_in_child(uint32_t word) {
  const std::vector<expected_call>& cases = expected_calls();
  const count_fn fn = exported_count();
  std::vector<mismatch> wrong;
  wrong.reserve(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const call& c = cases[i].input;
    _mm_setcsr(word);
    const uint32_t before = _mm_getcsr();
    const int64_t count = fn(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    const uint32_t after = _mm_getcsr();
    _mm_setcsr(ieee_default);
    if (count != cases[i].count || after != before || before != word)
      wrong.push_back({i, count, before, after});
  }
  for (const mismatch& m : wrong) {
    std::fprintf(stderr, "%s = %lld (default environment %lld); MXCSR %#x before, %#x after\n",
                 describe(cases[m.index].input).c_str(), static_cast<long long>(m.count),
                 static_cast<long long>(cases[m.index].count), m.before, m.after);
  }
  std::fflush(stderr);
  _exit(wrong.empty() ? 0 : 1);
}

class CallerEnvironment : public ::testing::TestWithParam<environment> {};

// The counts and the MXCSR on return are those of the default environment.
TEST_P(CallerEnvironment, AsInTheDefault) {
  ASSERT_GT(expected_calls().size(), 800u);  // computed here, before the child starts
  const uint32_t word = GetParam().mxcsr | caller_flag;
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) check_in_child(word);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status)) {
    FAIL() << "the child died of signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status))
           << ") with MXCSR " << std::hex << word;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "counts or MXCSR differ with MXCSR " << std::hex << word << " (listed above)";
}

INSTANTIATE_TEST_SUITE_P(Mxcsr, CallerEnvironment, ::testing::ValuesIn(environments),
                         [](const ::testing::TestParamInfo<environment>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
