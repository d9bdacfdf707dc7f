// SPDX-License-Identifier: MIT
// The kernels where they can go wrong: calls at max_shell 300 to 3,000,
// where the cut-stretch kernels run, each with its surface within two ulps
// of a chosen odd lattice point inside the octahedron, so that the point's
// verdict turns on the last bit of the threshold.  A fault in a kernel's
// lane masks, bands or bounds shows only at such a point: elsewhere every
// estimate proves itself and the fault is never asked.  Half the points lie
// anywhere on the surface inside the octahedron (in the middle of the
// stretches), half where the surface touches an octahedron face (where a
// stretch's levels or columns reach the near-cap band).
//
// Each call goes to the exported function, and to each kernel the
// test-only build can run here (SSE2, AVX2 and AVX-512 on x86-64 as the CPU
// allows, NEON on arm64) and the run loop alone, all with the product's
// knobs, and each count must equal the column count (column_count.h), a
// reference that shares no code with src/ and is itself checked here
// against the literal enumeration.  A smaller sweep sends every stretch to
// a kernel (crossover 0).
//
// The shapes are a table: spheres (many lattice points on one surface),
// near-spheres, general, flat and long ellipsoids, squared weights in the
// subnormal range, sums at the overflow threshold with an infinite
// threshold, one heavy row whose term makes every sum round coarsely
// (at max_shell 16,000 to 64,000: see aim_with_a_heavy_row), and square
// floors, whose x and y weights are equal (the mirror) or one ulp apart.
// COUNT_REFLECTIONS_NEAR_SURFACE_ROUNDS=K makes K times as many calls;
// COUNT_REFLECTIONS_SEED explores other seeds.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "column_count.h"
#include "literal_count.h"
#include "support.h"
#include "testing/testing.h"

namespace test_support {
void PrintTo(const known_case& k, std::ostream* os) { *os << describe(k.input); }
}  // namespace test_support

namespace {

using namespace test_support;
namespace cr = count_reflections_detail;

constexpr double dbl_max = std::numeric_limits<double>::max();

// COUNT_REFLECTIONS_NEAR_SURFACE_ROUNDS: how many times the default number
// of calls (1).  Any text but a positive decimal stops the program.
int rounds() {
  static const int value = [] {
    const char* text = std::getenv("COUNT_REFLECTIONS_NEAR_SURFACE_ROUNDS");
    if (text == nullptr || *text == '\0') return 1;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE || parsed < 1 || parsed > 100000) {
      std::fprintf(stderr, "COUNT_REFLECTIONS_NEAR_SURFACE_ROUNDS='%s' is not a whole number from 1 to 100000\n",
                   text);
      std::exit(2);
    }
    return static_cast<int>(parsed);
  }();
  return value;
}

// The aimed points (or trials) of a sweep whose default is `points`: times
// the rounds, over the build's slowdown (support.h).
int share_of(int points) {
  const int share = points * rounds() / build_slowdown;
  return share > 0 ? share : 1;
}

double step(double v, int ulps) {
  for (; ulps > 0; --ulps) v = std::nextafter(v, inf);
  for (; ulps < 0; ++ulps) v = std::nextafter(v, -inf);
  return v;
}

double rounded_product(double a, double b) {
  volatile double p = a * b;
  return p;
}

// ---------------------------------------------------------------------------
// Aiming.

struct weights {
  double x, y, z;
};

// The odd magnitude 2 floor(v / 2) + 1, within one of v >= 0.
double odd_near(double v) { return 2 * std::floor(v / 2) + 1; }

// A lattice point close to the surface of the ellipsoid with these semi-axes
// (in lattice units), as odd magnitudes, in a random direction, with room
// for every preimage inside the octahedron: a + b + c + 3 <= n.  False if
// no direction tried gives one.
bool point_near_surface(std::mt19937_64& rng, int32_t n, const double (&semi_axis)[3], double (&odd)[3]) {
  std::normal_distribution<double> gauss;
  for (int attempt = 0; attempt < 64; ++attempt) {
    double u[3] = {gauss(rng), gauss(rng), gauss(rng)};
    const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!(norm > 0)) continue;
    double taxicab = 0;
    for (int i = 0; i < 3; ++i) {
      odd[i] = odd_near(std::fabs(semi_axis[i] * u[i] / norm));
      taxicab += odd[i];
    }
    if (taxicab + 3 <= n) return true;
  }
  return false;
}

// A lattice point where the ellipsoid with these weights is nearly tangent
// to an octahedron face, on the level where a column's limit first reaches
// the near-cap band (a + b + c = n - 1 for an even n, n - 2 for an odd
// one), or one level below (the last cut column).  The tangent point of the
// plane a + b + c = F is proportional to the inverse squared weights; the
// point is taken up to sqrt(F) / 2 from it along the face, where the
// surface stays within about a lattice step of the face: both sides of the
// slope -1 split, in the stretches' levels and in their columns.
bool point_at_face(std::mt19937_64& rng, int32_t n, const weights& w, double (&odd)[3]) {
  const double face = n % 2 == 0 ? n - 1 : n - 2;
  const double inverse[3] = {1 / (w.x * w.x), 1 / (w.y * w.y), 1 / (w.z * w.z)};
  const double total = inverse[0] + inverse[1] + inverse[2];
  std::uniform_real_distribution<double> along(-std::sqrt(face) / 2, std::sqrt(face) / 2);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const double u = along(rng), v = along(rng);
    odd[0] = odd_near(std::fabs(face * inverse[0] / total + u));
    odd[1] = odd_near(std::fabs(face * inverse[1] / total - u + v));
    odd[2] = face - odd[0] - odd[1] - 2 * double(rng() % 2);
    if (odd[2] >= 1) return true;
  }
  return false;
}

// A radius and radius scale whose threshold, (radius * radius_scale)^2 as
// the definition rounds it, is exactly `target`; false if no product radius
// within a few ulps of sqrt(target) squares to it (about half of all doubles
// are such squares).  The scale is 1, a power of two or any number, so that
// the threshold's product is rounded too.
bool threshold_at(double target, std::mt19937_64& rng, double& radius, double& radius_scale) {
  const double root = std::sqrt(target);
  double r = 0;
  bool found = false;
  for (int k = -3; k <= 3 && !found; ++k) {
    r = step(root, k);
    found = rounded_product(r, r) == target;
  }
  if (!found) return false;
  radius = r;
  radius_scale = 1;
  const unsigned pick = unsigned(rng() % 5);
  if (pick >= 3) {
    const double scale =
        pick == 3 ? std::ldexp(1.0, int(rng() % 9) - 4) : std::uniform_real_distribution<double>(0.5, 2.0)(rng);
    const double start = r / scale;
    for (int k = -2; k <= 2; ++k) {
      const double candidate = step(start, k);
      if (rounded_product(candidate, scale) == r) {
        radius = candidate;
        radius_scale = scale;
        break;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The shapes.

enum class family { sphere, near_sphere, general, flat, long_one, subnormal, overflow, heavy_row, square_floor,
                    near_square_floor };

struct shape_family {
  const char* name;
  family kind;
  int points;  // aimed points at the default rounds; each gives a few calls
  uint64_t seed;
  double low_shell, high_shell;  // max_shell log-uniform between them
  double low_ratio, high_ratio;  // of a flat or long shape's odd weight to the others
};

void PrintTo(const shape_family& f, std::ostream* os) { *os << f.name; }

// The weights of one shape, before any scaling into the subnormal or
// overflow range.  A flat shape has one weight `ratio` times the others
// (its axis reaches least far: the rows), a long one a weight as much
// smaller.
weights base_weights(family kind, std::mt19937_64& rng, double low_ratio = 4, double high_ratio = 40) {
  std::uniform_real_distribution<double> ordinary(0.3, 3.0), ratio(low_ratio, high_ratio), tiny(-1e-3, 1e-3);
  auto permuted = [&](weights w) {
    double v[3] = {w.x, w.y, w.z};
    std::shuffle(v, v + 3, rng);
    return weights{v[0], v[1], v[2]};
  };
  switch (kind) {
    case family::sphere: {
      const double scales[] = {1.0, 1.0, 0.5, 3.0, ordinary(rng)};
      const double s = scales[rng() % 5];
      return {s, s, s};
    }
    case family::near_sphere:
      if (rng() % 3 == 0) return permuted({1.0, 0.999, 0.996});
      return {1.0 + tiny(rng), 1.0 + tiny(rng), 1.0 + tiny(rng)};
    case family::flat: {
      const double w = ordinary(rng);
      return permuted({w * ratio(rng), w * ordinary(rng) / 1.7, w});
    }
    case family::long_one: {
      const double w = ordinary(rng);
      return permuted({w / ratio(rng), w * ordinary(rng) / 1.7, w});
    }
    case family::square_floor:
    case family::near_square_floor: {
      // Equal weights along x and y (the mirror), or one ulp apart (not),
      // a sign flipped now and then; z from a third of them to three times,
      // near 1 too, so that the mirrored rows go along z and along x.
      const double w = ordinary(rng);
      const double ratios[] = {std::uniform_real_distribution<double>(0.33, 0.95)(rng),
                               std::uniform_real_distribution<double>(1.005, 1.3)(rng),
                               std::uniform_real_distribution<double>(1.3, 3.0)(rng), 1.0};
      const double y = kind == family::square_floor ? w : std::nextafter(w, rng() % 2 == 0 ? 0.0 : 4.0);
      return {rng() % 4 == 0 ? -w : w, y, w * ratios[rng() % 4]};
    }
    case family::general:
    case family::subnormal:
    case family::overflow:
    case family::heavy_row:
      break;
  }
  return {ordinary(rng), ordinary(rng), ordinary(rng)};
}

// ---------------------------------------------------------------------------
// Checking.

struct figures {
  int calls = 0;
  int with_kernels = 0;  // calls in which a kernel estimated a level or a column
  int failures = 0;
};

figures& whole_program() {
  static figures f;
  return f;
}

struct method_options {
  bool every_stretch = false;  // false: the product's gates; true: every stretch to the kernel
};

int64_t forced(cr::kernel kernel, const method_options& o, const call& c, uint64_t* estimated = nullptr) {
  cr::testing_method m = o.every_stretch ? cr::every_stretch_forced(kernel) : cr::testing_method{};
  m.choice = kernel;
  m.levels = estimated;
  m.columns = estimated;
  return cr::count_with(m, c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
}

// One call through every path, against the column count.  Every failure is
// printed as a call that can be replayed.
void check(const call& c, const method_options& o, figures& f) {
  const int64_t expected = column::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  uint64_t estimated = 0;
  struct result {
    const char* path;
    int64_t count;
  };
  std::vector<result> results;
  if (!o.every_stretch) results.push_back({"exported", exported(c)});
  for (const cr::kernel k : cr::kernels_available()) results.push_back({cr::kernel_name(k), forced(k, o, c, &estimated)});
  if (!o.every_stretch) results.push_back({"run loop alone", forced(cr::kernel::run_loop_alone, o, c)});
  ++f.calls;
  if (estimated > 0) ++f.with_kernels;
  for (const result& r : results) {
    if (r.count == expected) continue;
    ++f.failures;
    std::printf("FAIL %s = %lld by %s%s, the column count %lld\n", describe(c).c_str(),
                static_cast<long long>(r.count), r.path, o.every_stretch ? " (every stretch forced)" : "",
                static_cast<long long>(expected));
  }
}

// The calls aimed at one odd point (a, b, c) of a shape: the threshold at
// the point's sum S0 and one and two ulps either side, as far as a radius
// reaches them exactly.
void aim_at(int32_t n, const weights& w, const double (&odd)[3], std::mt19937_64& rng, const method_options& o,
            figures& f) {
  const double s0 = sum_at(w.x, w.y, w.z, odd[0], odd[1], odd[2]);
  for (int ulps = -2; ulps <= 2; ++ulps) {
    const double target = step(s0, ulps);
    if (!(target > 0) || target > dbl_max) continue;
    call c{n, w.x, w.y, w.z, 0, 1};
    if (!threshold_at(target, rng, c.radius, c.radius_scale)) continue;
    check(c, o, f);
  }
}

// The surface at the overflow threshold: the weights scaled by a common
// factor g until the point's sum is the largest finite one it reaches, and
// the threshold infinite, so that a point passes exactly when its sum does
// not overflow; with g one ulp smaller and one and two ulps larger too.
void aim_at_overflow(int32_t n, const weights& w, const double (&odd)[3], std::mt19937_64& rng,
                     const method_options& o, figures& f) {
  auto scaled = [&](double g) {
    return weights{rounded_product(w.x, g), rounded_product(w.y, g), rounded_product(w.z, g)};
  };
  auto sum_with = [&](double g) {
    const weights s = scaled(g);
    return sum_at(s.x, s.y, s.z, odd[0], odd[1], odd[2]);
  };
  double g = std::sqrt(dbl_max / sum_at(w.x, w.y, w.z, odd[0], odd[1], odd[2]));
  for (int k = 0; k < 256 && std::isinf(sum_with(g)); ++k) g = std::nextafter(g, 0.0);
  for (int k = 0; k < 256 && !std::isinf(sum_with(std::nextafter(g, inf))); ++k) g = std::nextafter(g, inf);
  const double radius_scales[] = {1.0, 0.5, 3.0};
  for (int ulps = -1; ulps <= 2; ++ulps) {
    const weights s = scaled(step(g, ulps));
    check({n, s.x, s.y, s.z, inf, radius_scales[rng() % 3]}, o, f);
  }
  // And a finite threshold just below the largest double, at the same
  // point's sum a few ulps under the overflow.
  aim_at(n, scaled(step(g, -3)), odd, rng, o, f);
}

// One row whose term dwarfs the rest: the weight along one axis so large
// that only its magnitude 1 passes, and its term 2^26 to 2^44 times what
// the other two add, so that every sum is rounded at that term's ulp.  Two
// lattice points whose exact sums differ by less than that ulp then tie or
// swap, as they do at shells of 10^8 and more with ordinary weights; just
// below the slope -1 split such a swap lets a column's limit stay the same
// from one column to the next, which only rounding can do there (the
// boundary is steeper than -1), and the limit can reach the near-cap band
// within the stretch's columns.  The other two weights make
// an ellipse (a circle half the time) tangent to the octahedron's edge
// b + c = F - 1 of that row (F as in point_at_face), and the point is taken
// near the tangent point, on the near-cap band's first level or the last
// cut one.  One row reaches a kernel from max_shell 12,000 or so (the call-
// size gate); each call costs about max_shell tests.
void aim_with_a_heavy_row(int32_t n, std::mt19937_64& rng, const method_options& o, figures& f) {
  const double wb = 1, wc = rng() % 2 == 0 ? 1.0 : std::uniform_real_distribution<double>(0.5, 2.0)(rng);
  const double face = n % 2 == 0 ? n - 1 : n - 2;
  const double line = face - 1 - std::uniform_real_distribution<double>(-2.0, 3.0)(rng);
  const double ib = 1 / (wb * wb), ic = 1 / (wc * wc);
  const double b_star = line * ib / (ib + ic), c_star = line - b_star;
  const double room = wb * wb * b_star * b_star + wc * wc * c_star * c_star;
  const double u = std::uniform_real_distribution<double>(-1.0, 1.0)(rng) * std::sqrt(line) / 2;
  const double b = odd_near(std::fabs(b_star + u));
  const double c = face - 1 - b - 2 * double(rng() % 2);
  if (c < 1) return;
  const double heavy = std::sqrt(std::ldexp(room, 26 + int(rng() % 19)));
  // The heavy axis is x, y or z; the other two take b and c in order.
  const int axis = int(rng() % 3);
  double scale[3], odd[3];
  scale[axis] = heavy;
  odd[axis] = 1;
  scale[(axis + 1) % 3] = axis == 1 ? wc : wb;
  odd[(axis + 1) % 3] = axis == 1 ? c : b;
  scale[(axis + 2) % 3] = axis == 1 ? wb : wc;
  odd[(axis + 2) % 3] = axis == 1 ? b : c;
  aim_at(n, {scale[0], scale[1], scale[2]}, odd, rng, o, f);
}

// max_shell log-uniform in [low, high].
int32_t shell_between(std::mt19937_64& rng, double low, double high) {
  return int32_t(std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(rng)));
}

// One aimed point of a family at shell n and its calls.
void aimed_calls(const shape_family& s, int32_t n, std::mt19937_64& rng, const method_options& o, figures& f) {
  if (s.kind == family::heavy_row) return aim_with_a_heavy_row(n, rng, o, f);
  weights w = base_weights(s.kind, rng, s.low_ratio, s.high_ratio);
  // Semi-axes whose diagonal reach sqrt(sum e^2) is 0.4 to 1.5 times n:
  // inside the octahedron, or cut by its faces.
  const double reach = std::uniform_real_distribution<double>(0.4, 1.5)(rng) * n;
  const double inverse_norm = std::sqrt(1 / (w.x * w.x) + 1 / (w.y * w.y) + 1 / (w.z * w.z));
  const double size = reach / inverse_norm;
  const double semi_axis[3] = {size / w.x, size / w.y, size / w.z};
  // Half the points anywhere on the surface inside the octahedron, half
  // where the surface touches a face.
  double odd[3];
  if (!(rng() % 2 == 0 ? point_near_surface(rng, n, semi_axis, odd) : point_at_face(rng, n, w, odd))) return;
  const bool square = s.kind == family::square_floor || s.kind == family::near_square_floor;
  // Square floors: half the points on the diagonal x = y, where the mirror's
  // two halves meet; a quarter of the shapes subnormal, a quarter at the
  // overflow threshold (each scaled by one factor, so x and y stay equal).
  const unsigned variant = square ? unsigned(rng() % 4) : 0;
  if (square && rng() % 2 == 0) odd[1] = odd[0];
  if (s.kind == family::subnormal || variant == 1) {
    // Squared weights from 2^-1066 to 2^-1032 times the base's (the three
    // exponents a little apart, but for a square floor's x and y): subnormal,
    // as are most sums.
    const int e = 516 + int(rng() % 16);
    if (square) {
      w = {std::ldexp(w.x, -e), std::ldexp(w.y, -e), std::ldexp(w.z, -e - int(rng() % 3))};
    } else {
      w = {std::ldexp(w.x, -e - int(rng() % 3)), std::ldexp(w.y, -e - int(rng() % 3)),
           std::ldexp(w.z, -e - int(rng() % 3))};
    }
  }
  if (s.kind == family::overflow || variant == 2) {
    aim_at_overflow(n, w, odd, rng, o, f);
  } else {
    aim_at(n, w, odd, rng, o, f);
  }
}

void report(const char* what, uint64_t seed_used, const figures& f, double seconds) {
  std::printf("%s: %d calls, %d with a kernel, %d failures, %.1f s (seed %#llx, rounds %d)\n", what, f.calls,
              f.with_kernels, f.failures, seconds, static_cast<unsigned long long>(seed_used), rounds());
  figures& all = whole_program();
  all.calls += f.calls;
  all.with_kernels += f.with_kernels;
  all.failures += f.failures;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// Steps 1 and 5: the regrouping by odd magnitudes and the monotone limits,
// on which the per-column reference rests.
//
// The column count itself, against the literal enumeration: random shapes,
// aimed shapes and every kind of real, up to max_shell 40.
TEST(ColumnCount, AgreesWithTheLiteralEnumeration) {
  const uint64_t seed_used = seed(0xc01c0);
  std::printf("seed %#llx\n", static_cast<unsigned long long>(seed_used));
  std::mt19937_64 rng(seed_used);
  std::uniform_real_distribution<double> weight(0.05, 2.5), size(0.0, 1.6);
  const double unusual[] = {0.0, inf, qnan, 0x1p-540, 0x1p-1074, 0x1p600, dbl_max};
  int compared = 0, wrong = 0;
  auto compare = [&](const call& c) {
    ++compared;
    const int64_t literal = literal::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    const int64_t by_columns = column::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
    if (literal == by_columns) return;
    ++wrong;
    std::printf("FAIL %s: the column count %lld, the literal enumeration %lld\n", describe(c).c_str(),
                static_cast<long long>(by_columns), static_cast<long long>(literal));
  };
  for (int trial = 0; trial < share_of(1500); ++trial) {
    call c{int32_t(rng() % 43) - 2, weight(rng), weight(rng), weight(rng), 0, 1};
    c.radius = size(rng) * (c.max_shell + 2);
    if (rng() % 4 == 0) c.radius_scale = 0.5 + double(rng() % 64) / 32;
    if (rng() % 6 == 0) {  // one real unusual
      double* slot[] = {&c.scale_x, &c.scale_y, &c.scale_z, &c.radius, &c.radius_scale};
      *slot[rng() % 5] = unusual[rng() % 7];
    }
    if (rng() % 8 == 0) {  // subnormal squared weights, the radius scaled alike
      c.scale_x = std::ldexp(c.scale_x, -530);
      c.scale_y = std::ldexp(c.scale_y, -530);
      c.scale_z = std::ldexp(c.scale_z, -530);
      c.radius = std::ldexp(c.radius, -530);
    }
    compare(c);
  }
  // The surface through a lattice point, a few ulps either side, with
  // every family's weights.
  const family kinds[] = {family::sphere, family::near_sphere, family::general, family::flat, family::long_one};
  for (int trial = 0; trial < share_of(300); ++trial) {
    const int32_t n = int32_t(4 + rng() % 37);
    const weights w = base_weights(kinds[rng() % 5], rng);
    double odd[3];
    for (double& u : odd) u = double(2 * (rng() % uint64_t(n / 3 + 1)) + 1);
    const double s0 = sum_at(w.x, w.y, w.z, odd[0], odd[1], odd[2]);
    for (int ulps = -2; ulps <= 2; ++ulps) {
      call c{n, w.x, w.y, w.z, 0, 1};
      if (threshold_at(step(s0, ulps), rng, c.radius, c.radius_scale)) compare(c);
    }
    compare({n, std::ldexp(w.x, 500), std::ldexp(w.y, 500), std::ldexp(w.z, 500), inf, 1});  // overflow
  }
  std::printf("%d calls compared, %d wrong\n", compared, wrong);
  EXPECT_EQ(wrong, 0);
}

// The large calls of the table (max_shell up to INT32_MAX, counts up to
// 2.1e19 before saturation): both kernels with the product's knobs, and the
// exported function, give each.  The column count gave the table's counts;
// it takes half a minute a row, so it checks them again only in a run of
// more rounds (COUNT_REFLECTIONS_NEAR_SURFACE_ROUNDS=2 or more).
class LargeKnownCount : public ::testing::TestWithParam<known_case> {};

TEST_P(LargeKnownCount, ColumnCountAndKernelsAgree) {
  if (build_slowdown > 1) GTEST_SKIP() << "this build would take minutes over these: the optimized builds run them";
  const known_case& k = GetParam();
  const call& c = k.input;
  if (rounds() > 1)
    EXPECT_EQ(column::count(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale), k.count)
        << describe(c) << ": " << k.why;
  EXPECT_EQ(exported(c), k.count) << describe(c) << ": " << k.why;
  for (const cr::kernel kernel : cr::kernels_available())
    EXPECT_EQ(forced(kernel, {}, c), k.count) << describe(c) << " by " << cr::kernel_name(kernel) << ": " << k.why;
}

INSTANTIATE_TEST_SUITE_P(Table, LargeKnownCount, ::testing::ValuesIn(known_cases(large_group)),
                         [](const ::testing::TestParamInfo<known_case>& info) {
                           return "Row" + std::to_string(info.index);
                         });

// ---------------------------------------------------------------------------
// The sweep: each family's aimed points at max_shell 300 to 3,000, with the
// product's knobs.

// A flat or long shape reaches a kernel only if its rows times its run's
// reach pass the call-size gate (4,096 in half-indices): the larger ratios
// need the larger shells, and the largest go to the sweep below.
const shape_family families[] = {
    {"Spheres", family::sphere, 320, 0x5fe4e, 300, 3000, 0, 0},
    {"NearSpheres", family::near_sphere, 320, 0x4ea45, 300, 3000, 0, 0},
    {"General", family::general, 480, 0x9e4e4a1, 300, 3000, 0, 0},
    {"Flat", family::flat, 480, 0xf1a7, 1000, 3000, 3, 12},
    {"Long", family::long_one, 320, 0x104e, 1500, 3000, 2, 5},
    {"SubnormalWeights", family::subnormal, 400, 0x50b, 300, 3000, 0, 0},
    {"OverflowThreshold", family::overflow, 280, 0x0fe4f10, 300, 3000, 0, 0},
    {"HeavyRow", family::heavy_row, 1200, 0x4ea51, 16000, 64000, 0, 0},
    {"SquareFloors", family::square_floor, 480, 0x5a0f1, 300, 3000, 0, 0},
    {"NearSquareFloors", family::near_square_floor, 240, 0x5a0f2, 300, 3000, 0, 0},
};

class NearSurface : public ::testing::TestWithParam<shape_family> {};

// Every path (the exported function, each kernel) agrees with the column count.
TEST_P(NearSurface, EveryPathAgrees) {
  const shape_family& s = GetParam();
  const uint64_t seed_used = seed(s.seed);
  std::printf("seed %#llx\n", static_cast<unsigned long long>(seed_used));
  std::mt19937_64 rng(seed_used);
  const auto start = std::chrono::steady_clock::now();
  figures f;
  for (int point = 0; point < share_of(s.points); ++point)
    aimed_calls(s, shell_between(rng, s.low_shell, s.high_shell), rng, {}, f);
  report(s.name, seed_used, f, seconds_since(start));
  EXPECT_EQ(f.failures, 0) << "failing calls listed above";
  // (Where no lane set exists, as on ppc64el, s390x and riscv64, the run
  // loop alone takes every call.)
  if (cr::kernels_available().size > 0) EXPECT_GT(f.with_kernels, f.calls / 2) << "most calls should reach a kernel";
}

INSTANTIATE_TEST_SUITE_P(Shapes, NearSurface, ::testing::ValuesIn(families),
                         [](const ::testing::TestParamInfo<shape_family>& info) {
                           return std::string(info.param.name);
                         });

// A smaller sweep with every stretch sent to a kernel (crossover 0, which
// also opens the call-size gate), at max_shell 40 to 600.
TEST(NearSurfaceEveryStretch, KernelsAgreeWithTheColumnCount) {
  const uint64_t seed_used = seed(0xc4055);
  std::printf("seed %#llx\n", static_cast<unsigned long long>(seed_used));
  std::mt19937_64 rng(seed_used);
  const auto start = std::chrono::steady_clock::now();
  method_options every_stretch;
  every_stretch.every_stretch = true;
  figures f;
  for (int point = 0; point < share_of(2000); ++point) {
    shape_family s = families[rng() % (sizeof families / sizeof families[0])];
    s.low_ratio = 4;
    s.high_ratio = 40;
    aimed_calls(s, shell_between(rng, 40, 600), rng, every_stretch, f);
  }
  report("every stretch to a kernel", seed_used, f, seconds_since(start));
  EXPECT_EQ(f.failures, 0) << "failing calls listed above";
}

// The figures of every sweep this program ran, at its end.
class Totals : public ::testing::Environment {
 public:
  void TearDown() override {
    const figures& f = whole_program();
    if (f.calls > 0)
      std::printf("near-surface sweeps: %d calls, %d with a kernel, %d failures\n", f.calls, f.with_kernels,
                  f.failures);
  }
};
const ::testing::Environment* const totals = ::testing::AddGlobalTestEnvironment(new Totals);

}  // namespace
