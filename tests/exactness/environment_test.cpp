// SPDX-License-Identifier: MIT
// The count depends on the arguments alone, whatever floating-point
// environment the calling thread has set: traps enabled, a directed rounding
// mode, flush-to-zero and denormals-are-zero, or all of these at once.  And
// the call hands the caller's control and status registers back exactly as
// they were, flags included.
//
// Each architecture has its own register and its own modes, below: every
// mode the architecture has that qemu-user also emulates (the suite runs
// under emulation on arm64, ppc64el, s390x and riscv64: tests/cross).  The
// test reads and writes the register with its own asm, sharing no code with
// the library.
//
// Each environment runs in a child process of its own, so a trap (SIGFPE)
// fails that environment's test instead of ending the run.  The expected
// counts are computed first, in the default environment, by the parent.
#include <sys/wait.h>
#include <unistd.h>
#if defined(__powerpc64__)
#include <sys/prctl.h>
#endif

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

// The caller's environment as one word: the architecture's control and
// status registers, and every mode of it this test sets.
struct environment {
  const char* name;
  uint64_t word;  // the registers as the caller sets them, flags included
};

#if defined(__x86_64__)
// MXCSR: flags in bits 0-5, DAZ 6, exception masks 7-12, rounding 13-14
// (nearest, down, up, toward zero), FTZ 15.
constexpr const char* register_name = "MXCSR";
uint64_t read_register() {
  uint32_t word;
  __asm__ volatile("stmxcsr %0" : "=m"(word));
  return word;
}
void write_register(uint64_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  __asm__ volatile("ldmxcsr %0" : : "m"(w));
}
void allow_traps() {}
constexpr uint64_t ieee_default = 0x1F80;
constexpr uint64_t invalid_mask = 0x0080, divide_mask = 0x0200, overflow_mask = 0x0400;
constexpr uint64_t all_masks = 0x1F80;
constexpr uint64_t round_down = 0x2000, round_up = 0x4000, round_toward_zero = 0x6000;
constexpr uint64_t ftz_daz = 0x8040;
// A status flag the caller raised itself (underflow): the call must leave
// it raised, and raise none of its own.
constexpr uint64_t caller_flag = 0x0010;

const environment environments[] = {
    {"Default", ieee_default | caller_flag},
    // What feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) sets.
    {"Traps", (ieee_default & ~(invalid_mask | divide_mask | overflow_mask)) | caller_flag},
    {"EveryTrap", (ieee_default & ~all_masks) | caller_flag},
    {"RoundDown", ieee_default | round_down | caller_flag},
    {"RoundUp", ieee_default | round_up | caller_flag},
    {"RoundTowardZero", ieee_default | round_toward_zero | caller_flag},
    {"FlushToZero", ieee_default | ftz_daz | caller_flag},  // and denormals are zero
    {"AllAtOnceDown", (ieee_default & ~all_masks) | round_down | ftz_daz | caller_flag},
    {"AllAtOnceUp", (ieee_default & ~all_masks) | round_up | ftz_daz | caller_flag},
    {"AllAtOnceTowardZero", (ieee_default & ~all_masks) | round_toward_zero | ftz_daz | caller_flag},
};

#elif defined(__aarch64__)
// FPCR in the low half: rounding in bits 22-23 (nearest, up, down, toward
// zero), FZ 24, DN (default NaN) 25, AHP (alternative half precision) 26,
// FZ16 19.  FPSR in the high half: the cumulative flags, bits 0-4 and 7.
// (FPCR's trap enables, bits 8-12 and 15, are optional in the architecture;
// qemu implements none, so they read as zero and are not set here.)
constexpr const char* register_name = "FPCR | FPSR << 32";
uint64_t read_register() {
  uint64_t fpcr, fpsr;
  __asm__ volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(fpcr), "=r"(fpsr));
  return fpcr | fpsr << 32;
}
void write_register(uint64_t word) {
  const uint64_t fpcr = word & 0xffffffffu, fpsr = word >> 32;
  __asm__ volatile("msr fpcr, %0\n\tmsr fpsr, %1" : : "r"(fpcr), "r"(fpsr));
}
void allow_traps() {}
constexpr uint64_t ieee_default = 0;
constexpr uint64_t round_up = 1u << 22, round_down = 2u << 22, round_toward_zero = 3u << 22;
constexpr uint64_t flush_to_zero = 1u << 24, default_nan = 1u << 25, alternative_half = 1u << 26,
                   flush_half = 1u << 19;
constexpr uint64_t every_mode_bit = flush_to_zero | default_nan | alternative_half | flush_half;
constexpr uint64_t caller_flag = uint64_t{1} << (32 + 3);  // UFC, underflow

const environment environments[] = {
    {"Default", ieee_default | caller_flag},
    {"RoundUp", round_up | caller_flag},
    {"RoundDown", round_down | caller_flag},
    {"RoundTowardZero", round_toward_zero | caller_flag},
    {"FlushToZero", flush_to_zero | caller_flag},
    {"DefaultNaN", default_nan | caller_flag},
    {"HalfPrecision", alternative_half | flush_half | caller_flag},
    {"EveryFlag", ieee_default | (uint64_t{0x9f} << 32)},
    {"AllAtOnceUp", every_mode_bit | round_up | caller_flag},
    {"AllAtOnceDown", every_mode_bit | round_down | caller_flag},
    {"AllAtOnceTowardZero", every_mode_bit | round_toward_zero | caller_flag},
};

#elif defined(__powerpc64__)
// FPSCR, the 32 bits of its binary fields (IBM bits 32-63): RN in bits 0-1
// (nearest, toward zero, up, down), NI (non-IEEE mode) 2, the enables XE,
// ZE, UE, OE, VE in bits 3-7, and the flags FX 31, OX 28, UX 27, ZX 26,
// XX 25.  An enable traps only with the thread's precise exception mode,
// which allow_traps() asks Linux for, as feenableexcept does.
constexpr const char* register_name = "FPSCR";
uint64_t read_register() {
  double image;
  __asm__ volatile("mffs %0" : "=d"(image));
  uint64_t word;
  std::memcpy(&word, &image, sizeof word);
  return word & 0xffffffffu;
}
void write_register(uint64_t word) {
  double image;
  std::memcpy(&image, &word, sizeof image);
  __asm__ volatile("mtfsf 0xff, %0" : : "d"(image));
}
void allow_traps() { prctl(PR_SET_FPEXC, PR_FP_EXC_PRECISE, 0, 0, 0); }
constexpr uint64_t ieee_default = 0;
constexpr uint64_t round_toward_zero = 1, round_up = 2, round_down = 3, non_ieee = 4;
constexpr uint64_t inexact_enable = 0x08, zero_divide_enable = 0x10, underflow_enable = 0x20,
                   overflow_enable = 0x40, invalid_enable = 0x80;
constexpr uint64_t traps = invalid_enable | zero_divide_enable | overflow_enable;
constexpr uint64_t every_trap = traps | underflow_enable | inexact_enable;
// A flag the caller raised itself (underflow, and the summary FX): the call
// must leave it raised, and raise none of its own.  (A raised flag whose
// trap is enabled would trap at once, so the rows that enable the
// underflow trap carry none.)
constexpr uint64_t caller_flag = 0x88000000;

const environment environments[] = {
    {"Default", ieee_default | caller_flag},
    {"Traps", traps | caller_flag},
    {"EveryTrap", every_trap},
    {"RoundDown", round_down | caller_flag},
    {"RoundUp", round_up | caller_flag},
    {"RoundTowardZero", round_toward_zero | caller_flag},
    {"NonIeeeMode", non_ieee | caller_flag},
    {"AllAtOnceDown", every_trap | non_ieee | round_down},
    {"AllAtOnceUp", every_trap | non_ieee | round_up},
    {"AllAtOnceTowardZero", every_trap | non_ieee | round_toward_zero},
};

#elif defined(__s390x__)
// FPC: the IEEE masks (trap enables) invalid, divide, overflow, underflow,
// inexact in bits 31-27, their flags in bits 23-19, the decimal rounding
// mode in bits 4-6 and the binary one in bits 0-2 (nearest, toward zero,
// up, down; 7: prepare for shorter precision).
constexpr const char* register_name = "FPC";
uint64_t read_register() {
  uint32_t word;
  __asm__ volatile("efpc %0" : "=d"(word));
  return word;
}
void write_register(uint64_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  __asm__ volatile("sfpc %0" : : "d"(w));
}
void allow_traps() {}
constexpr uint64_t ieee_default = 0;
constexpr uint64_t round_toward_zero = 1, round_up = 2, round_down = 3, shorter_precision = 7;
constexpr uint64_t decimal_round_down = 3u << 4;
constexpr uint64_t traps = 0xe0000000, every_trap = 0xf8000000;
constexpr uint64_t caller_flag = 0x00100000;  // underflow

const environment environments[] = {
    {"Default", ieee_default | caller_flag},
    {"Traps", traps | caller_flag},
    {"EveryTrap", every_trap | caller_flag},
    {"RoundDown", round_down | caller_flag},
    {"RoundUp", round_up | caller_flag},
    {"RoundTowardZero", round_toward_zero | caller_flag},
    {"ShorterPrecision", shorter_precision | caller_flag},  // prepare for shorter precision
    {"DecimalRoundDown", decimal_round_down | caller_flag},
    {"AllAtOnceDown", every_trap | round_down | decimal_round_down | caller_flag},
    {"AllAtOnceUp", every_trap | round_up | caller_flag},
    {"AllAtOnceTowardZero", every_trap | round_toward_zero | caller_flag},
};

#elif defined(__riscv)
// fcsr: the rounding mode frm in bits 5-7 (nearest, toward zero, down, up,
// nearest with ties away from zero) and the flags fflags in bits 0-4.
// RISC-V has no traps and no flush-to-zero.
constexpr const char* register_name = "fcsr";
uint64_t read_register() {
  uint32_t word;
  __asm__ volatile("frcsr %0" : "=r"(word));
  return word;
}
void write_register(uint64_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  __asm__ volatile("fscsr %0" : : "r"(w));
}
void allow_traps() {}
constexpr uint64_t ieee_default = 0;
constexpr uint64_t round_toward_zero = 1u << 5, round_down = 2u << 5, round_up = 3u << 5,
                   round_ties_away = 4u << 5;
constexpr uint64_t caller_flag = 0x2;  // UF, underflow

const environment environments[] = {
    {"Default", ieee_default | caller_flag},
    {"RoundTowardZero", round_toward_zero | caller_flag},
    {"RoundDown", round_down | caller_flag},
    {"RoundUp", round_up | caller_flag},
    {"RoundTiesAway", round_ties_away | caller_flag},
    {"EveryFlag", round_down | 0x1f},
};

#else
#error "environment_test.cpp knows no control register for this architecture"
#endif

void PrintTo(const environment& e, std::ostream* os) {
  *os << e.name << " (" << register_name << " 0x" << std::hex << e.word << std::dec << ")";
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

  // Calls large enough for the cut-stretch kernels (on x86-64, SSE2 and
  // then AVX2: the switch covers them too).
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
  uint64_t before, after;
};

// In the child: every call under the caller's word; exits 0 when all counts
// match and every call left the registers as it found them.
[[noreturn]] void check_in_child(uint64_t word) {
  const std::vector<expected_call>& cases = expected_calls();
  const count_fn fn = exported_count();
  std::vector<mismatch> wrong;
  wrong.reserve(cases.size());
  allow_traps();
  for (size_t i = 0; i < cases.size(); ++i) {
    const call& c = cases[i].input;
    write_register(word);
    const uint64_t before = read_register();
    const int64_t count = fn(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    const uint64_t after = read_register();
    write_register(ieee_default);
    if (count != cases[i].count || after != before || before != word)
      wrong.push_back({i, count, before, after});
  }
  for (const mismatch& m : wrong) {
    std::fprintf(stderr, "%s = %lld (default environment %lld); %s %#llx set, %#llx before, %#llx after\n",
                 describe(cases[m.index].input).c_str(), static_cast<long long>(m.count),
                 static_cast<long long>(cases[m.index].count), register_name,
                 static_cast<unsigned long long>(word), static_cast<unsigned long long>(m.before),
                 static_cast<unsigned long long>(m.after));
  }
  std::fflush(stderr);
  _exit(wrong.empty() ? 0 : 1);
}

class CallerEnvironment : public ::testing::TestWithParam<environment> {};

// The counts and the registers on return are those of the default
// environment.
TEST_P(CallerEnvironment, AsInTheDefault) {
  ASSERT_GT(expected_calls().size(), 800u);  // computed here, before the child starts
  const uint64_t word = GetParam().word;
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) check_in_child(word);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status)) {
    FAIL() << "the child died of signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status)) << ") with "
           << register_name << " " << std::hex << word;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "counts or " << register_name << " differ with " << register_name << " " << std::hex << word
      << " (listed above)";
}

INSTANTIATE_TEST_SUITE_P(Fpu, CallerEnvironment, ::testing::ValuesIn(environments),
                         [](const ::testing::TestParamInfo<environment>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
