// SPDX-License-Identifier: MIT
// Run under valgrind's memcheck by memcheck.sh: a sample of calls of every
// kind through the exported function (the known counts, which hold the
// unusual reals and the int32 extremes; saturation; kernel-sized calls,
// bounded ones at INT32_MAX), and the kernels forced through the test-only
// build, with their estimates skewed so that the fallbacks run.  Exits 1 on
// a wrong count; memcheck's own errors and leaks give its error exit code.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kernel_shapes.h"
#include "literal_count.h"
#include "support.h"
#include "testing/testing.h"

namespace {

using namespace test_support;
namespace cr = count_reflections_detail;

int64_t count_with(const cr::testing_method& m, const call& c) {
  return cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
}

int64_t run_loop_alone(const call& c) {
  cr::testing_method m;
  m.choice = cr::kernel::run_loop_alone;
  return count_with(m, c);
}

// Every stretch forced to `kernel`, its estimates skewed by `skew`.
int64_t forced(cr::kernel kernel, int64_t skew, const call& c) {
  cr::testing_method m = cr::every_stretch_forced(kernel);
  m.skew = skew;
  return count_with(m, c);
}

int wrong = 0;

void check(const char* what, const call& c, int64_t count, int64_t expected) {
  if (count == expected) return;
  ++wrong;
  std::printf("FAIL %s: %s = %lld, expected %lld\n", what, describe(c).c_str(), static_cast<long long>(count),
              static_cast<long long>(expected));
}

}  // namespace

int main() {
  int calls = 0;
  for (const known_case& k : known_cases()) {
    check("known count", k.input, exported(k.input), k.count);
    ++calls;
  }
  for (const call& c : bounded_at_the_largest_shell()) {
    const int64_t expected =
        literal::count(bounded_reference_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    check("bounded at INT32_MAX", c, exported(c), expected);
    ++calls;
  }
  std::vector<cr::kernel> kernels = {cr::kernel::sse2, cr::kernel::automatic};
  if (cr::avx2_available()) kernels.push_back(cr::kernel::avx2);
  const std::vector<call> shapes = larger_shapes(0x1a26e);
  for (size_t s = 12; s < 24; s += 1) {  // the six shapes at max_shell 400 and at 1,500
    const call& c = shapes[s];
    const int64_t expected = run_loop_alone(c);
    check("exported", c, exported(c), expected);
    ++calls;
    if (c.max_shell > 400) continue;
    for (cr::kernel kernel : kernels)
      for (int64_t skew : {int64_t(0), int64_t(-2), int64_t(3), int64_t(1000), int64_t(-1000)}) {
        check("forced kernel", c, forced(kernel, skew, c), expected);
        ++calls;
      }
  }
  // Saturation: the whole octahedron past INT64_MAX points, and the rows
  // of an ellipsoid unbounded along two axes.
  for (const call& c : {call{2000000, 1, 1, 1, inf, 1}, call{2147483647, 1, 0, 0, 2, 1}}) {
    check("saturated", c, exported(c), INT64_MAX);
    ++calls;
  }
  const call avx2_switch{3000, 1, 1, 1, 3000 / 1.8, 1};  // the automatic switch to AVX2
  check("exported", avx2_switch, exported(avx2_switch), run_loop_alone(avx2_switch));
  ++calls;
  std::printf("%d calls (AVX2 %s), %d wrong\n", calls, cr::avx2_available() ? "forced too" : "not available",
              wrong);
  return wrong == 0 ? 0 : 1;
}
