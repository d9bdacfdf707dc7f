// SPDX-License-Identifier: MIT
// Searches for inputs whose count changes when the compiler fuses one of the
// ellipsoid test's products into the following sum (a fused multiply-add).
// The library's tests keep the cases this prints, so a build that lets the
// compiler fuse is caught.  Build and run:
//   c++ -O2 -ffp-contract=off -o find_fused_cases tests/exactness/find_fused_cases.cpp && ./find_fused_cases
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

namespace {

// The ways a compiler may contract S = ((sx2*x)*x + (sy2*y)*y) + (sz2*z)*z.
enum class fusion { none, x_into_first_sum, y_into_first_sum, z_into_second_sum, x_and_z, y_and_z };
const char* const fusion_names[] = {"none", "x term fused", "y term fused", "z term fused",
                                    "x and z fused", "y and z fused"};

double sum_with(fusion f, double sx2, double sy2, double sz2, double x, double y, double z) {
  volatile double px = sx2 * x, py = sy2 * y, pz = sz2 * z;  // rounded products
  volatile double tx = px * x, ty = py * y, tz = pz * z;
  double first = tx + ty;
  if (f == fusion::x_into_first_sum || f == fusion::x_and_z) first = std::fma(px, x, ty);
  if (f == fusion::y_into_first_sum || f == fusion::y_and_z) first = std::fma(py, y, tx);
  double s = first + tz;
  if (f == fusion::z_into_second_sum || f == fusion::x_and_z || f == fusion::y_and_z)
    s = std::fma(pz, z, first);
  return s;
}


// Literal count over the octahedron, odd image 2*ceil(U/2) - 1.
int64_t count_with(fusion f, int n, double sx, double sy, double sz, double radius) {
  const double sx2 = sx * sx, sy2 = sy * sy, sz2 = sz * sz, t = radius * radius;
  auto image = [](int u) { return 2.0 * std::ceil(u / 2.0) - 1.0; };
  int64_t count = 0;
  for (int x = -n; x <= n; ++x)
    for (int y = -n; y <= n; ++y)
      for (int z = -n; z <= n; ++z)
        if (std::abs(x) + std::abs(y) + std::abs(z) <= n &&
            t > sum_with(f, sx2, sy2, sz2, image(x), image(y), image(z)))
          ++count;
  return count;
}

}  // namespace

int main() {
  std::mt19937_64 rng(20261220);
  std::uniform_real_distribution<double> weight(0.3, 3.0);
  const int n = 3;
  for (int target = 1; target <= 5; ++target) {
    const fusion f = static_cast<fusion>(target);
    for (int attempt = 0; attempt < 1000000; ++attempt) {
      const double sx = weight(rng), sy = weight(rng), sz = weight(rng);
      // A point whose odd image has magnitudes in {1, 3}, so every product rounds.
      const double x = (rng() & 1) ? 3.0 : 1.0, y = (rng() & 1) ? 3.0 : 1.0, z = (rng() & 1) ? 3.0 : 1.0;
      const double exact = sum_with(fusion::none, sx * sx, sy * sy, sz * sz, x, y, z);
      const double fused = sum_with(f, sx * sx, sy * sy, sz * sz, x, y, z);
      if (exact == fused) continue;
      // Walk the radius over a few ulps around sqrt(S) looking for a split.
      double r = std::sqrt(exact);
      for (int k = 0; k < 4; ++k) r = std::nextafter(r, 0.0);
      bool found = false;
      for (int k = 0; k < 9 && !found; ++k, r = std::nextafter(r, 10.0)) {
        const int64_t want = count_with(fusion::none, n, sx, sy, sz, r);
        const int64_t got = count_with(f, n, sx, sy, sz, r);
        if (want != got) {
          std::printf("{%d, %a, %a, %a, %a, 1.0, %lld},  // %s: %lld\n", n, sx, sy, sz, r,
                      static_cast<long long>(want), fusion_names[target],
                      static_cast<long long>(got));
          found = true;
        }
      }
      if (found) break;
    }
  }
}
