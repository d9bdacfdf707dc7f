// SPDX-License-Identifier: MIT
// The method's knobs, as one compile-time policy: the only seam between the
// shipped library and its test-only build.
//
// The shipped object uses product_policy: every knob a named constant with
// its reason, every hook empty, so the compiler folds them and the object
// holds only the product.  The test-only build (COUNT_REFLECTIONS_TESTING,
// the static library the tests link) uses testing_policy, whose knobs
// (testing_method) a test sets for its own thread through testing.h: it
// forces a kernel, moves the crossover and the gates, skews every estimate
// (so that the exact fallbacks run), lowers the streak limit (so that the
// flushes run), counts exact tests and units, and turns the proof's
// invariants into checks that abort.  The benchmark's copies of the library
// set COUNT_REFLECTIONS_KERNEL to force one path in an otherwise shipped
// object.
#ifndef COUNT_REFLECTIONS_POLICY_H
#define COUNT_REFLECTIONS_POLICY_H

#include <stdint.h>

namespace count_reflections_detail {

// The kinds of work a call does, as the test-only build counts them: each
// has a bound that the header's count_reflections_work_items derives from
// the six arguments, and the test-only build checks every call against it.
enum class work : int {
  entry_tests,     // exact tests before the rows: the reaches and the corners
  passes,          // saturation passes (saturation.h's bounds_at)
  pass_searches,   // their searches
  pass_tests,      // their exact tests
  rows,            // rows the run loop begins, the empty one that ends them included
  loop_searches,   // the run loop's searches: a row's first column, its diagonal, a run's limit and its end
  loop_tests,      // the run loop's exact tests: its searches' and the band and far tests
  runs,            // runs added in closed form
  stretches,       // stretches handed to a kernel
  units,           // units the kernels estimate: lanes of whole blocks, or the used lanes of a last one
  unit_tests,      // the kernels' exact tests at the estimates: two a unit
  slow_lanes,      // lanes placed one by one (a block not taken whole)
  fallbacks,       // units whose estimate did not prove itself: an exact fallback each
  fallback_tests,  // the fallbacks' exact tests
  kinds
};

// Which cut-stretch kernel a call uses: none (the run loop alone, the method
// before the kernels), one forced, or chosen per call (kernel/choice.h: the
// kernels each architecture has).
enum class kernel : int { run_loop_alone = 0, sse2 = 1, avx2 = 2, automatic = 3, neon = 4, avx512 = 5 };

#ifndef COUNT_REFLECTIONS_KERNEL
#define COUNT_REFLECTIONS_KERNEL automatic
#endif

struct product_policy {
  static constexpr kernel choice() noexcept { return kernel::COUNT_REFLECTIONS_KERNEL; }

  // The shortest stretch, in units (columns left in the row plus the levels
  // above the split), worth a kernel's set-up: below it, the run loop's own
  // galloping searches cost less.
  static constexpr int64_t crossover() noexcept { return 24; }

  // The fewest columns a stretch must have before its row ends: a kernel's
  // set-up (its constants, the split, the flushes) costs about what the run
  // loop's searches cost over this many columns.
  static constexpr int64_t shortest_stretch() noexcept { return 8; }

  // The smallest call, in rows times columns of the ellipsoid's reach, that
  // runs the loop with kernels: a smaller call could hold no stretch, or so
  // few that the loop's larger body would cost more than they save.
  static constexpr int64_t call_size() noexcept { return 4096; }

  // The SSE2 kernel's work, in units, after which a call asks for a wider
  // lane set (AVX-512, else AVX2).
  // AVX2 saves about 1.1 ns a unit (bench/floor.cpp: 2.3 against 1.3 ns on
  // one AMD EPYC host), and the cpuid and xgetbv that find it cost 2 us on
  // one hypervisor and 10 us on another, so asking pays back after 2,000 to
  // 9,000 more units.  Asking after 8,192 units, when the SSE2 kernel has
  // spent some 20 us, keeps the cost of asking below half of what the call
  // has spent, and calls of a few thousand units never pay it.
  static constexpr int64_t avx2_after_units() noexcept { return 8192; }

  // Blocks a streak adds up in its lanes before it takes their total.  Each
  // lane adds whole numbers below 2^31 in magnitude, so 2^20 of them stay
  // below 2^51, and every partial sum is exact in a double.
  static constexpr int64_t streak_limit() noexcept { return int64_t{1} << 20; }

  // Whole units added to every estimate: none.
  static constexpr double skew() noexcept { return 0.0; }

  // Whether the CPU's AVX2 is refused, as if the CPU had none: never.
  static constexpr bool refuses_avx2() noexcept { return false; }

  // Whether the CPU's AVX-512 is refused, as if the CPU had AVX2 at most:
  // never.
  static constexpr bool refuses_avx512() noexcept { return false; }

  // Whether a call with subnormal squared weights is scaled into the normal
  // range (normal_range.h): always, since it changes no verdict.
  static constexpr bool rescales() noexcept { return true; }

  // Whether a call whose squared weights along x and y are equal counts
  // half of the pairs and mirrors them (count/run_loop.h): always, since it
  // changes no count.
  static constexpr bool mirrors() noexcept { return true; }

  // A mirrored call whose reach along z is the least takes its rows along x
  // rather than z when reach_z^2 > mirror_rows_along_x() (reach_x - reach_z),
  // in half-indices.  Rows along x from their diagonal down take about
  // 0.07 reach_z^2 fewer units than rows along z up to theirs (doc/method.md),
  // and reach_x - reach_z more rows, each some 80 units of searches and
  // set-up: 80 / 0.07 is about 1,024.  Measured on AVX2 (callgrind, equal x and
  // y weights, z weights 1.2 to 40 times them, max_shell 1,000 to 40,000),
  // the rule picks the faster axis wherever the two differ by more than 1%.
  static constexpr int64_t mirror_rows_along_x() noexcept { return 1024; }

  // The smallest max_shell whose call may be mirrored: below it the check
  // would cost the smallest calls more than the mirror saves them (the same
  // as the normal range's, so that one comparison serves both).
  static constexpr int64_t mirrored_from() noexcept { return 64; }

  static constexpr void tested(int) noexcept {}
  static constexpr void stretched_with_avx2() noexcept {}
  static constexpr void stretched_with_avx512() noexcept {}
  static constexpr void estimated(int, int) noexcept {}
  static constexpr void blocked(kernel, int, int) noexcept {}
  static constexpr void did(work, int64_t = 1) noexcept {}
  static constexpr work testing_as(work) noexcept { return work::kinds; }
  static constexpr void asked_cpu() noexcept {}

  static constexpr bool checks = false;
  static constexpr void check(bool, const char*) noexcept {}
};

#ifdef COUNT_REFLECTIONS_TESTING

// The test-only build's knobs, in one list: each field is named as the
// product_policy function it stands in for and defaults to that function's
// value (skew, which is added to the product's, defaults to adding nothing),
// so that a test that sets nothing runs what ships, and a changed product
// constant runs in every test.  A field moves only itself: a test that wants
// every stretch forced sets the crossover and the gates it needs
// (every_stretch_forced, testing.h).  Each counter counts while it is set.
// What the kernels did, by kernel (policy's enum kernel): their blocks, the
// units the blocks' used lanes hold, and the widths of the blocks (bit w
// for a block w lanes wide); and how often a call asked the CPU for its
// widest lane set.
struct lane_work {
  uint64_t blocks[6];
  uint64_t units[6];
  uint32_t widths[6];
  uint64_t cpu_asks;
};

struct testing_method {
  kernel choice = product_policy::choice();
  int64_t crossover = product_policy::crossover();
  int64_t shortest_stretch = product_policy::shortest_stretch();
  int64_t call_size = product_policy::call_size();
  int64_t avx2_after_units = product_policy::avx2_after_units();  // lower, so that the automatic switch runs
  int64_t streak_limit = product_policy::streak_limit();          // lower, so that streaks flush
  int64_t skew = 0;  // whole units added to the product's skew of every estimate: forces the fallbacks
  bool rescales = product_policy::rescales();          // false: subnormal weights stay subnormal
  bool refuses_avx2 = product_policy::refuses_avx2();  // true: the automatic choice plays a CPU without AVX2
  bool refuses_avx512 = product_policy::refuses_avx512();  // true: it plays a CPU with AVX2 at most
  bool mirrors = product_policy::mirrors();            // false: equal x and y weights count every pair
  int64_t mirror_rows_along_x = product_policy::mirror_rows_along_x();  // 0: rows along x wherever z may be the row
  int64_t mirrored_from = product_policy::mirrored_from();  // 0: mirrored at every size
  uint64_t* tests = nullptr;           // incremented by each exact test
  uint64_t* levels = nullptr;          // by each level a kernel estimates
  uint64_t* columns = nullptr;         // by each column a kernel estimates
  uint64_t* avx2_stretches = nullptr;    // by each stretch a kernel wider than SSE2 takes (AVX2 or AVX-512)
  uint64_t* avx512_stretches = nullptr;  // by each stretch the AVX-512 kernel takes
  lane_work* lanes = nullptr;          // each kernel block, by its width, and each time a call asks the CPU
  uint64_t* work_done = nullptr;       // work_done[k]: the work of kind k (policy's enum work), kinds of them
  work tests_as = work::entry_tests;   // the kind each exact test counts as now; kinds: nothing counts any more
};

// The knobs of the calling thread, set by count_with (testing.h) for one
// call.  An inline variable: one object that every translation unit of the
// test-only build (and a test that includes the method's headers) reads,
// constant-initialized, so that no unit reaches it through a TLS wrapper
// (UBSan takes a wrapper's result, in a test program, for a null pointer).
inline thread_local testing_method knobs;

// Prints the broken fact and aborts (testing.cpp).
[[noreturn]] void invariant_broken(const char* fact) noexcept;

struct testing_policy {
  static kernel choice() noexcept { return knobs.choice; }
  static int64_t crossover() noexcept { return knobs.crossover; }
  static int64_t shortest_stretch() noexcept { return knobs.shortest_stretch; }
  static int64_t call_size() noexcept { return knobs.call_size; }
  static int64_t avx2_after_units() noexcept { return knobs.avx2_after_units; }
  static int64_t streak_limit() noexcept { return knobs.streak_limit; }
  static double skew() noexcept { return product_policy::skew() + static_cast<double>(knobs.skew); }
  static bool rescales() noexcept { return knobs.rescales; }
  static bool refuses_avx2() noexcept { return knobs.refuses_avx2; }
  static bool refuses_avx512() noexcept { return knobs.refuses_avx512; }
  static bool mirrors() noexcept { return knobs.mirrors; }
  static int64_t mirror_rows_along_x() noexcept { return knobs.mirror_rows_along_x; }
  static int64_t mirrored_from() noexcept { return knobs.mirrored_from; }
  static void tested(int tests) noexcept {
    if (knobs.tests != nullptr) *knobs.tests += static_cast<uint64_t>(tests);
    did(knobs.tests_as, tests);
  }
  static void did(work kind, int64_t items = 1) noexcept {
    if (knobs.work_done != nullptr && knobs.tests_as != work::kinds)
      knobs.work_done[static_cast<int>(kind)] += static_cast<uint64_t>(items);
  }
  // Counts the exact tests from here on as `kind`, and returns the kind they
  // counted as before; work::kinds ends all counting for the call (the
  // test-only build's own checks are not the call's work).
  static work testing_as(work kind) noexcept {
    const work before = knobs.tests_as;
    if (before != work::kinds) knobs.tests_as = kind;
    return before;
  }
  static void stretched_with_avx2() noexcept {
    if (knobs.avx2_stretches != nullptr) ++*knobs.avx2_stretches;
  }
  static void stretched_with_avx512() noexcept {
    if (knobs.avx512_stretches != nullptr) ++*knobs.avx512_stretches;
  }
  static void blocked(kernel by, int width, int used) noexcept {
    if (knobs.lanes == nullptr) return;
    const int k = static_cast<int>(by);
    ++knobs.lanes->blocks[k];
    knobs.lanes->units[k] += static_cast<uint64_t>(used);
    knobs.lanes->widths[k] |= uint32_t{1} << (width & 31);
  }
  static void asked_cpu() noexcept {
    if (knobs.lanes != nullptr) ++knobs.lanes->cpu_asks;
  }
  static void estimated(int levels, int columns) noexcept {
    if (knobs.levels != nullptr) *knobs.levels += static_cast<uint64_t>(levels);
    if (knobs.columns != nullptr) *knobs.columns += static_cast<uint64_t>(columns);
  }

  // A fact the proof rests on, checked where the code relies on it.
  static constexpr bool checks = true;
  static void check(bool holds, const char* fact) noexcept {
    if (!holds) invariant_broken(fact);
  }
};

using policy = testing_policy;
#else
using policy = product_policy;
#endif

}  // namespace count_reflections_detail

#endif
