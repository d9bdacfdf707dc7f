// SPDX-License-Identifier: MIT
// The method's lemmas, each on its own against brute force: the closed forms
// (one column, its prefix sums, a run of columns with one limit), the exact
// searches (against a linear scan, over every prefix predicate up to length
// 64), and the CPU feature decision (over a table of CPUs, this one's path
// and the others').  The headers are the library's own, built under the
// test-only policy, so their invariant checks are live here too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "closed_forms.h"
#include "cpu_features.h"
#include "searches.h"

namespace {

namespace cr = count_reflections_detail;

// ---------------------------------------------------------------------------
// Closed forms, from the odd mapping itself.

// The odd image of a coordinate: U itself when odd, U - 1 when even.
int64_t odd_image(int64_t u) { return (u % 2 != 0) ? u : u - 1; }

// Points Z of [-M, M] whose odd image has magnitude at most c.
int64_t brute_column(int64_t M, int64_t c) {
  int64_t n = 0;
  for (int64_t z = -M; z <= M; ++z) n += (odd_image(z) <= c && odd_image(z) >= -c) ? 1 : 0;
  return n;
}

uint64_t brute_sum_of_min(int64_t n, int64_t m) {
  uint64_t s = 0;
  for (int64_t M = 0; M <= n; ++M) s += static_cast<uint64_t>(M < m ? M : m);
  return s;
}

uint64_t brute_column_prefix(int64_t n, int64_t c) {
  uint64_t s = 0;
  for (int64_t M = 0; M <= n; ++M) s += static_cast<uint64_t>(brute_column(M, c));
  return s;
}

// A run of pairs with heights K_first, K_first - 2, ..., K_last: each pair
// of odd magnitudes has the five column heights K + 2 .. K - 2 with the
// multiplicities 1, 4, 6, 4, 1 of its x and y preimages.
uint64_t brute_run(int64_t K_first, int64_t K_last, int64_t c) {
  static const int weight[5] = {1, 4, 6, 4, 1};
  uint64_t s = 0;
  for (int64_t K = K_first; K >= K_last; K -= 2)
    for (int e = 0; e < 5; ++e) s += static_cast<uint64_t>(weight[e] * brute_column(K + 2 - e, c));
  return s;
}

TEST(ClosedForms, SumOfMin) {
  for (int64_t n = -3; n <= 40; ++n)
    for (int64_t m = 0; m <= 40; ++m)
      ASSERT_EQ(static_cast<uint64_t>(cr::sum_of_min(n, m)), brute_sum_of_min(n, m)) << "n " << n << " m " << m;
}

TEST(ClosedForms, OneColumnAndItsPrefix) {
  for (int64_t c = 1; c <= 41; c += 2)
    for (int64_t M = -3; M <= 50; ++M) {
      ASSERT_EQ(cr::column(M, c), M < 0 ? 0 : brute_column(M, c)) << "M " << M << " c " << c;
      ASSERT_EQ(static_cast<uint64_t>(cr::column_prefix(M, c)), brute_column_prefix(M, c)) << "n " << M << " c " << c;
    }
}

// Every run whose last height is -2 or more, K_last - 3 < 0 included.
TEST(ClosedForms, RunOfOneLimit) {
  for (int64_t c = 1; c <= 31; c += 2)
    for (int64_t K_last = -2; K_last <= 30; ++K_last)
      for (int64_t K_first = K_last; K_first <= 40; K_first += 2)
        ASSERT_EQ(static_cast<uint64_t>(cr::run_points(K_first, K_last, c)), brute_run(K_first, K_last, c))
            << "K_first " << K_first << " K_last " << K_last << " c " << c;
}

TEST(ClosedForms, CapIsTheFirstFullColumn) {
  // The cap 2k + 1 is the smallest odd magnitude >= N - 2i - 2j, and a
  // column at or past it is full at every height of the pair.
  for (int64_t n = 0; n <= 30; ++n)
    for (int64_t i = 0; 2 * i <= n; ++i)
      for (int64_t j = 0; 2 * (i + j) <= n; ++j) {
        const int64_t c = 2 * cr::cap_index(n, i, j) + 1;
        ASSERT_GE(c, n - 2 * i - 2 * j) << n << " " << i << " " << j;
        ASSERT_LT(c - 2, n - 2 * i - 2 * j) << n << " " << i << " " << j;
        const int64_t K = n - (2 * i + 1) - (2 * j + 1);
        for (int64_t M = K - 2; M <= K + 2; ++M)
          if (M >= 0) ASSERT_EQ(cr::column(M, c), 2 * M + 1) << n << " " << i << " " << j;
      }
}

// ---------------------------------------------------------------------------
// Searches, against a linear scan: the predicate "index < t" over a domain,
// for every threshold t, every range and every start the contracts allow.

struct prefix {
  int64_t t;  // true below t
  mutable int calls = 0;
  bool operator()(int64_t i) const {
    ++calls;
    return i < t;
  }
};

int64_t linear_last_true(int64_t lo, int64_t hi, int64_t t) {
  int64_t last = lo;
  for (int64_t i = lo; i <= hi; ++i)
    if (i < t) last = i;
  return last;
}

TEST(Searches, BisectionFindsTheLastTrue) {
  for (int64_t known_true = -1; known_true < 64; ++known_true)
    for (int64_t known_false = known_true + 1; known_false <= 64; ++known_false)
      for (int64_t t = known_true + 1; t <= known_false; ++t) {  // pred(known_true), !pred(known_false)
        prefix p{t};
        ASSERT_EQ(cr::bisect_last_true(known_true, known_false, p), t - 1)
            << known_true << " " << known_false << " " << t;
      }
}

TEST(Searches, GallopUpFindsTheLastTrue) {
  for (int64_t from = 0; from < 64; ++from)
    for (int64_t to = from; to < 64; ++to)
      for (int64_t t = from + 1; t <= 65; ++t) {  // pred(from)
        prefix p{t};
        ASSERT_EQ(cr::gallop_up(from, to, p), linear_last_true(from, to, t)) << from << " " << to << " " << t;
      }
}

// lo is either known true, or the sentinel -1 ("none") below a domain that
// starts at 0, with any threshold from 0 (nothing passes) up.
TEST(Searches, GallopDownFindsTheLastTrue) {
  for (int64_t lo = -1; lo < 64; ++lo)
    for (int64_t from = lo; from < 64; ++from)
      for (int64_t t = lo < 0 ? 0 : lo + 1; t <= 65; ++t) {
        prefix p{t};
        const int64_t expected = t - 1 < from ? (t - 1 < lo ? lo : t - 1) : from;
        ASSERT_EQ(cr::gallop_down(lo, from, p), expected) << lo << " " << from << " " << t;
      }
}

// The galloping searches cost about 2 log2 of the distance they cover, so a
// limit found near where the search starts is cheap.
TEST(Searches, GallopingCostsAboutTwiceTheLogOfTheDistance) {
  for (int64_t d = 1; d <= 60; ++d) {
    prefix up{d + 1};
    cr::gallop_up(0, 63, up);
    prefix down{63 - d + 1};
    cr::gallop_down(-1, 63, down);
    int log2 = 0;
    while ((int64_t{1} << (log2 + 1)) <= d) ++log2;
    EXPECT_LE(up.calls, 2 * log2 + 3) << "up, distance " << d;
    EXPECT_LE(down.calls, 2 * log2 + 3) << "down, distance " << d;
  }
}

TEST(SearchesDeathTest, EmptyRangesAreCheckedInTheTestBuild) {
  prefix p{10};
  EXPECT_DEATH(cr::gallop_up(5, 4, p), "gallop_up over an empty range");
  EXPECT_DEATH(cr::gallop_down(5, 4, p), "gallop_down over an empty range");
  EXPECT_DEATH(cr::run_points(3, 5, 1), "a run's heights fall in steps of 2");
}

// ---------------------------------------------------------------------------
// The CPU feature decision.

constexpr uint32_t osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;

struct cpu_case {
  const char* what;
  uint32_t leaf1_ecx, xcr0, leaf7_ebx;
  bool usable;
  bool xcr0_read, leaf7_read;  // what the reader may ask for
};

const std::vector<cpu_case>& cpu_cases() {
  static const std::vector<cpu_case> cases = {
      {"every bit present", osxsave | avx, 0x7, avx2, true, true, true},
      {"x87, SSE and AVX state only", osxsave | avx, 0x6, avx2, true, true, true},
      {"no OSXSAVE: XGETBV would fault", avx, 0x7, avx2, false, false, false},
      {"AVX without OS support of YMM", osxsave | avx, 0x3, avx2, false, true, false},
      {"AVX without OS support of XMM", osxsave | avx, 0x5, avx2, false, true, false},
      {"AVX2 without AVX", osxsave, 0x7, avx2, false, true, false},
      {"AVX but no AVX2", osxsave | avx, 0x7, 0, false, true, true},
      {"nothing", 0, 0, 0, false, false, false},
  };
  return cases;
}

TEST(CpuFeatures, DecisionOverATableOfCpus) {
  for (const cpu_case& c : cpu_cases())
    EXPECT_EQ(cr::avx2_usable(cr::cpu_words{c.leaf1_ecx, c.xcr0, c.leaf7_ebx}), c.usable) << c.what;
}

// A CPU played by the test: the words it reports, and which it was asked.
struct played_cpu {
  const cpu_case& c;
  bool& asked_xcr0;
  bool& asked_leaf7;
  uint32_t leaf1_ecx() const { return c.leaf1_ecx; }
  uint32_t xcr0() const {
    asked_xcr0 = true;
    return c.xcr0;
  }
  uint32_t leaf7_ebx() const {
    asked_leaf7 = true;
    return c.leaf7_ebx;
  }
};

TEST(CpuFeatures, ReadsEachWordOnlyWhenAllowed) {
  for (const cpu_case& c : cpu_cases()) {
    bool asked_xcr0 = false, asked_leaf7 = false;
    const cr::cpu_words w = cr::read_cpu_words(played_cpu{c, asked_xcr0, asked_leaf7});
    EXPECT_EQ(asked_xcr0, c.xcr0_read) << c.what;
    EXPECT_EQ(asked_leaf7, c.leaf7_read) << c.what;
    EXPECT_EQ(cr::avx2_usable(w), c.usable) << c.what;
  }
}

// A word the reader may not ask for is 0, as cpu_features.h promises: the
// words hold what this CPU reported and nothing else.
TEST(CpuFeatures, WordsNotReadAreZero) {
  for (const cpu_case& c : cpu_cases()) {
    bool asked_xcr0 = false, asked_leaf7 = false;
    const cr::cpu_words w = cr::read_cpu_words(played_cpu{c, asked_xcr0, asked_leaf7});
    EXPECT_EQ(w.leaf1_ecx, c.leaf1_ecx) << c.what;
    EXPECT_EQ(w.xcr0, c.xcr0_read ? c.xcr0 : 0u) << c.what;
    EXPECT_EQ(w.leaf7_ebx, c.leaf7_read ? c.leaf7_ebx : 0u) << c.what;
  }
}

}  // namespace
