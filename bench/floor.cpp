// SPDX-License-Identifier: MIT
// The floor of a cut-stretch kernel: the least work per unit, one estimate
// and the two exact tests that prove it, in blocks of four lanes, with SSE2
// (two registers of two doubles) and with AVX2 (one register of four), and
// of eight with AVX-512 (one register of eight, verdicts in a mask).  Each
// beside the same loop with the root taken without the double square root:
// a reciprocal-root estimate (rsqrtps in single precision for SSE2 and
// AVX2, vrsqrt14pd for AVX-512) refined by two Newton steps in double, no
// division and nothing fused ("_rsqrt_newton"), and for AVX2 the root in
// single precision ("_single").
//
//     build/bench/floor_benchmark [Google Benchmark flags...]   (--help lists them)
//
// A unit is a column j of a row: b = 2j + 1, its term t = (w * b) * b, the
// estimate of its limit round(sqrt((room - t) * q) - 1) with
// room = T - t_row and q = 1 / (4 w), clamped to [-1, hi]; then the
// ellipsoid's test, (t_row + t) + (w * c) * c < T with every product
// rounded and the sums in that order, at c = 2 guess + 1 and at c + 2.
// The loop keeps its constants in registers and does nothing else: no
// fallback, no bookkeeping but a sum of the guesses and of the proved lanes
// (so that nothing is dead).  "per_unit" is the time of one unit.  The
// intrinsics are written here, apart from the library, so that it shows
// what the hardware costs, not what the library does.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>

#include "usage.h"

namespace {

// The unit sphere of radius `radius` (in odd magnitudes), weights 1: a row
// is a, its columns j = 0 .. the row's end, a few hundred rows in turn.
constexpr double radius = 8000.0;
constexpr int64_t rows = 256;

struct sse2 {
  struct vd {
    __m128d lo, hi;
  };
  static constexpr int width = 4;
  static vd set1(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
  static vd iota() { return {_mm_set_pd(1.0, 0.0), _mm_set_pd(3.0, 2.0)}; }
  static vd add(vd a, vd b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
  static vd sub(vd a, vd b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
  static vd mul(vd a, vd b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
  static vd sqrt(vd a) { return {_mm_sqrt_pd(a.lo), _mm_sqrt_pd(a.hi)}; }
  static vd rsqrt_estimate(vd a) {  // about 1 / sqrt(a[l]), within 1.5 * 2^-12, in single precision
    const __m128 r = _mm_rsqrt_ps(_mm_movelh_ps(_mm_cvtpd_ps(a.lo), _mm_cvtpd_ps(a.hi)));
    return {_mm_cvtps_pd(r), _mm_cvtps_pd(_mm_movehl_ps(r, r))};
  }
  static vd clamp(vd x, vd lo, vd hi) {
    return {_mm_min_pd(_mm_max_pd(x.lo, lo.lo), hi.lo), _mm_min_pd(_mm_max_pd(x.hi, lo.hi), hi.hi)};
  }
  static vd greater(vd a, vd b) { return {_mm_cmpgt_pd(a.lo, b.lo), _mm_cmpgt_pd(a.hi, b.hi)}; }
  static vd and_not(vd a, vd b) { return {_mm_andnot_pd(a.lo, b.lo), _mm_andnot_pd(a.hi, b.hi)}; }
  static int mask(vd a) { return _mm_movemask_pd(a.lo) | (_mm_movemask_pd(a.hi) << 2); }
  static double total(vd a) {
    alignas(16) double l[4];
    _mm_store_pd(l, a.lo);
    _mm_store_pd(l + 2, a.hi);
    return ((l[0] + l[1]) + l[2]) + l[3];
  }
};

#define FLOOR_AVX2 __attribute__((target("avx2")))
struct avx2 {
  using vd = __m256d;
  static constexpr int width = 4;
  FLOOR_AVX2 static vd set1(double x) { return _mm256_set1_pd(x); }
  FLOOR_AVX2 static vd iota() { return _mm256_set_pd(3.0, 2.0, 1.0, 0.0); }
  FLOOR_AVX2 static vd add(vd a, vd b) { return _mm256_add_pd(a, b); }
  FLOOR_AVX2 static vd sub(vd a, vd b) { return _mm256_sub_pd(a, b); }
  FLOOR_AVX2 static vd mul(vd a, vd b) { return _mm256_mul_pd(a, b); }
  FLOOR_AVX2 static vd sqrt(vd a) { return _mm256_sqrt_pd(a); }
  FLOOR_AVX2 static vd rsqrt_estimate(vd a) { return _mm256_cvtps_pd(_mm_rsqrt_ps(_mm256_cvtpd_ps(a))); }
  FLOOR_AVX2 static vd sqrt_single(vd a) { return _mm256_cvtps_pd(_mm_sqrt_ps(_mm256_cvtpd_ps(a))); }
  FLOOR_AVX2 static vd clamp(vd x, vd lo, vd hi) { return _mm256_min_pd(_mm256_max_pd(x, lo), hi); }
  FLOOR_AVX2 static vd greater(vd a, vd b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  FLOOR_AVX2 static vd and_not(vd a, vd b) { return _mm256_andnot_pd(a, b); }
  FLOOR_AVX2 static int mask(vd a) { return _mm256_movemask_pd(a); }
  FLOOR_AVX2 static double total(vd a) {
    alignas(32) double l[4];
    _mm256_store_pd(l, a);
    return ((l[0] + l[1]) + l[2]) + l[3];
  }
};

#define FLOOR_AVX512 __attribute__((target("avx512f,avx512vl")))
struct avx512 {
  using vd = __m512d;
  using vm = __mmask8;
  static constexpr int width = 8;
  FLOOR_AVX512 static vd set1(double x) { return _mm512_set1_pd(x); }
  FLOOR_AVX512 static vd iota() { return _mm512_set_pd(7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0, 0.0); }
  FLOOR_AVX512 static vd add(vd a, vd b) { return _mm512_add_pd(a, b); }
  FLOOR_AVX512 static vd sub(vd a, vd b) { return _mm512_sub_pd(a, b); }
  FLOOR_AVX512 static vd mul(vd a, vd b) { return _mm512_mul_pd(a, b); }
  FLOOR_AVX512 static vd sqrt(vd a) { return _mm512_sqrt_pd(a); }
  FLOOR_AVX512 static vd rsqrt_estimate(vd a) { return _mm512_rsqrt14_pd(a); }  // within 2^-14
  FLOOR_AVX512 static vd clamp(vd x, vd lo, vd hi) { return _mm512_min_pd(_mm512_max_pd(x, lo), hi); }
  FLOOR_AVX512 static vm greater(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  FLOOR_AVX512 static vm and_not(vm a, vm b) { return static_cast<vm>(~a & b); }
  FLOOR_AVX512 static int mask(vm a) { return a; }
  FLOOR_AVX512 static double total(vd a) {
    alignas(64) double l[8];
    _mm512_store_pd(l, a);
    return ((((((l[0] + l[1]) + l[2]) + l[3]) + l[4]) + l[5]) + l[6]) + l[7];
  }
};

// The root the estimate takes: the double instruction; a reciprocal-root
// estimate r refined by two Newton steps y += (a - y y) (r / 2) from
// y = a r (no division, nothing fused: within about 2^-33 of the root from
// rsqrtps, 2^-40 from vrsqrt14pd); or the root in single precision.
enum class root { sqrt, rsqrt_newton, single };

template <class L, root how>
inline __attribute__((always_inline)) typename L::vd estimated_root(typename L::vd a) {
  using vd = typename L::vd;
  if constexpr (how == root::sqrt) {
    return L::sqrt(a);
  } else if constexpr (how == root::single) {
    return L::sqrt_single(a);
  } else {
    const vd r = L::rsqrt_estimate(a);
    const vd half_r = L::mul(r, L::set1(0.5));
    vd y = L::mul(a, r);
    y = L::add(y, L::mul(L::sub(a, L::mul(y, y)), half_r));
    return L::add(y, L::mul(L::sub(a, L::mul(y, y)), half_r));
  }
}

// One row: the columns 0 .. end - 1 of row a (t_row = (w * a_odd) * a_odd),
// in blocks of the lane set's width.  Returns the sum of the guesses; `proved` counts the
// lanes whose guess passes and guess + 1 fails.
template <class L, root how>
inline __attribute__((always_inline)) double row(double w, double threshold, double t_row, int64_t end,
                                                 int64_t& proved) {
  using vd = typename L::vd;
  const vd T = L::set1(threshold), tr = L::set1(t_row), w2 = L::set1(w);
  const vd room = L::set1(threshold - t_row), q = L::set1(0.25 / w);
  const vd shift = L::set1(6755399441055744.0), shift_less_one = L::set1(6755399441055744.0 - 1.0);
  const vd minus_one = L::set1(-1.0), one = L::set1(1.0), two = L::set1(2.0);
  const vd hi = L::set1(radius);
  const vd step = L::set1(2.0 * L::width);
  vd b = L::add(L::add(L::iota(), L::iota()), one);  // 2j + 1
  vd sum = L::set1(0.0);
  int64_t good = 0;
  for (int64_t j = 0; j < end; j += L::width) {
    const vd t = L::mul(L::mul(w2, b), b);
    const vd reach = estimated_root<L, how>(L::mul(L::sub(room, t), q));
    const vd raw = L::sub(L::add(reach, shift_less_one), shift);
    const vd guess = L::clamp(raw, minus_one, hi);
    const vd c = L::add(L::add(guess, guess), one);
    const vd c2 = L::add(c, two);
    const auto at = L::greater(T, L::add(L::add(tr, t), L::mul(L::mul(w2, c), c)));
    const auto past = L::greater(T, L::add(L::add(tr, t), L::mul(L::mul(w2, c2), c2)));
    good += __builtin_popcount(static_cast<unsigned>(L::mask(L::and_not(past, at))));
    sum = L::add(sum, guess);
    b = L::add(b, step);
  }
  proved += good;
  return L::total(sum);
}

template <class L, root how>
inline __attribute__((always_inline)) void floor_of(benchmark::State& state) {
  static volatile double weight = 1.0;  // not a constant the compiler could fold
  const double w = weight;
  const double threshold = radius * radius;
  int64_t units = 0, proved = 0;
  double sum = 0.0;
  for (auto _ : state) {
    for (int64_t a = 0; a < rows; ++a) {
      const double odd = double(2 * a + 1);
      const double t_row = (w * odd) * odd;
      // The row's columns, up to where the sphere ends on it (a multiple of eight).
      const double reach = __builtin_sqrt(threshold - t_row) / 2;
      const int64_t end = (static_cast<int64_t>(reach) / 8) * 8;
      sum += row<L, how>(w, threshold, t_row, end, proved);
      units += end;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["per_unit"] = benchmark::Counter(double(units), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["proved"] = double(proved) / double(units);  // the share of units proved at the guess
}

// Each compiled whole for its instruction set.
void floor_sse2(benchmark::State& state) { floor_of<sse2, root::sqrt>(state); }
void floor_sse2_rsqrt_newton(benchmark::State& state) { floor_of<sse2, root::rsqrt_newton>(state); }
FLOOR_AVX2 void floor_avx2(benchmark::State& state) { floor_of<avx2, root::sqrt>(state); }
FLOOR_AVX2 void floor_avx2_rsqrt_newton(benchmark::State& state) { floor_of<avx2, root::rsqrt_newton>(state); }
FLOOR_AVX2 void floor_avx2_single(benchmark::State& state) { floor_of<avx2, root::single>(state); }
FLOOR_AVX512 void floor_avx512(benchmark::State& state) { floor_of<avx512, root::sqrt>(state); }
FLOOR_AVX512 void floor_avx512_rsqrt_newton(benchmark::State& state) { floor_of<avx512, root::rsqrt_newton>(state); }

}  // namespace

int main(int argc, char** argv) {
  bench_usage::print_usage_before_benchmark_flags(argc, argv,
      "usage: floor_benchmark [Google Benchmark flags...]\n"
      "\n"
      "Times the least work a kernel can do per unit (one estimate and the two exact\n"
      "tests that prove it, four lanes at a time) with SSE2 and, where the CPU has\n"
      "them, AVX2 and AVX-512 (eight lanes); each also with the root estimated\n"
      "without the double square root.  per_unit is the time of one unit.\n");
  benchmark::RegisterBenchmark("floor/sse2", floor_sse2);
  benchmark::RegisterBenchmark("floor/sse2_rsqrt_newton", floor_sse2_rsqrt_newton);
  if (__builtin_cpu_supports("avx2")) {
    benchmark::RegisterBenchmark("floor/avx2", floor_avx2);
    benchmark::RegisterBenchmark("floor/avx2_rsqrt_newton", floor_avx2_rsqrt_newton);
    benchmark::RegisterBenchmark("floor/avx2_single", floor_avx2_single);
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) {
    benchmark::RegisterBenchmark("floor/avx512", floor_avx512);
    benchmark::RegisterBenchmark("floor/avx512_rsqrt_newton", floor_avx512_rsqrt_newton);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;  // it names the flag
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
