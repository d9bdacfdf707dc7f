// SPDX-License-Identifier: MIT
// The kernels' variants for the kernel tests: each kernel with the
// product's knobs, with every stretch forced to it, with its estimates
// skewed a little and far (so that the lanes fail to prove themselves and
// the exact fallbacks take over), and with short streaks; and the count
// with a test's knobs and counters.
#ifndef COUNT_REFLECTIONS_TESTS_KERNEL_VARIANTS_H
#define COUNT_REFLECTIONS_TESTS_KERNEL_VARIANTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "policy.h"
#include "support.h"
#include "testing/testing.h"

namespace kernel_variants {

using test_support::call;
namespace cr = count_reflections_detail;


// The kernel a call starts with: SSE2 on x86-64, NEON on arm64.
inline cr::kernel first_kernel() { return *cr::kernels_available().begin(); }

// The product's knobs, with kernel `k`.
inline cr::testing_method method(cr::kernel k) {
  cr::testing_method m;
  m.choice = k;
  return m;
}

// The kernel, and every knob that differs from the product's.
inline std::string name_of(const cr::testing_method& m) {
  const cr::testing_method product;
  std::string name = cr::kernel_name(m.choice);
  auto knob = [&](const char* what, int64_t value, int64_t shipped) {
    if (value != shipped) name += std::string(", ") + what + " " + std::to_string(value);
  };
  knob("crossover", m.crossover, product.crossover);
  knob("shortest stretch", m.shortest_stretch, product.shortest_stretch);
  knob("call size", m.call_size, product.call_size);
  knob("AVX2 after units", m.avx2_after_units, product.avx2_after_units);
  knob("streak limit", m.streak_limit, product.streak_limit);
  knob("skew", m.skew, product.skew);
  if (m.rescales != product.rescales) name += m.rescales ? ", rescaled" : ", not rescaled";
  if (m.refuses_avx2 != product.refuses_avx2) name += m.refuses_avx2 ? ", AVX2 refused" : ", AVX2 not refused";
  if (m.refuses_avx512 != product.refuses_avx512)
    name += m.refuses_avx512 ? ", AVX-512 refused" : ", AVX-512 not refused";
  return name;
}

// Every kernel this machine runs and the automatic choice; each with the product's knobs,
// with every stretch forced to it, forced with estimates moved a little
// and far, and forced with streaks that flush after every block or every
// third.
inline std::vector<cr::testing_method> variants() {
  std::vector<cr::testing_method> out;
  const cr::kernel_list here = cr::kernels_available();  // SSE2 (AVX2, AVX-512), or NEON
  std::vector<cr::kernel> kernels(here.begin(), here.end());
  kernels.push_back(cr::kernel::automatic);
  for (const cr::kernel k : kernels) {
    out.push_back(method(k));
    for (const int64_t skew : {0, -2, 3, 1000, -1000}) {
      cr::testing_method forced = cr::every_stretch_forced(k);
      forced.skew = skew;
      out.push_back(forced);
    }
    for (const int64_t streak_limit : {1, 3}) {
      cr::testing_method forced = cr::every_stretch_forced(k);
      forced.streak_limit = streak_limit;
      out.push_back(forced);
    }
  }
  return out;
}

inline int64_t count_with(cr::testing_method m, const call& c, uint64_t* tests = nullptr, uint64_t* levels = nullptr,
                   uint64_t* columns = nullptr) {
  m.tests = tests;
  m.levels = levels;
  m.columns = columns;
  return cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
}

inline int64_t run_loop_alone(const call& c) { return count_with(method(cr::kernel::run_loop_alone), c); }

}  // namespace kernel_variants

#endif
