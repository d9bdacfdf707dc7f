// SPDX-License-Identifier: MIT
// Shared test support: the exported function as a host reaches it (dlopen of
// the built library, dlsym of the symbol), and a printable call whose reals
// are written as hex floats so a failure can be replayed exactly, and the
// table of known counts (tests/exactness/known_counts.txt).
#ifndef COUNT_REFLECTIONS_TESTS_SUPPORT_H
#define COUNT_REFLECTIONS_TESTS_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "odd_point_sum.h"

namespace test_support {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

using count_fn = int64_t (*)(int32_t, double, double, double, double, double);

struct call {
  int32_t max_shell;
  double scale_x, scale_y, scale_z, radius, radius_scale;
};

// One line of tests/exactness/known_counts.txt: a call, its count and where the
// count comes from.
struct known_case {
  std::string group;
  call input;
  int64_t count;
  std::string why;
};

// The group of calls that take a second or more each: read by name only.
constexpr const char* large_group = "large";

// The cases of one group of the table (for an empty group, those of every
// group but the large calls).  A malformed line aborts the test program: a
// table that silently loses cases would test less than it says.
inline std::vector<known_case> known_cases(const std::string& group = "") {
  std::ifstream file(COUNT_REFLECTIONS_KNOWN_COUNTS);
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", COUNT_REFLECTIONS_KNOWN_COUNTS);
    std::abort();
  }
  std::vector<known_case> cases;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    known_case k;
    std::string real[5];
    fields >> k.group >> k.input.max_shell >> real[0] >> real[1] >> real[2] >> real[3] >> real[4] >>
        k.count;
    double* slot[5] = {&k.input.scale_x, &k.input.scale_y, &k.input.scale_z, &k.input.radius,
                       &k.input.radius_scale};
    bool ok = static_cast<bool>(fields);
    for (int i = 0; ok && i < 5; ++i) {
      char* end = nullptr;
      *slot[i] = std::strtod(real[i].c_str(), &end);
      ok = !real[i].empty() && *end == '\0';
    }
    if (!ok) {
      std::fprintf(stderr, "%s:%d: malformed line\n", COUNT_REFLECTIONS_KNOWN_COUNTS, number);
      std::abort();
    }
    std::getline(fields >> std::ws, k.why);
    if (group.empty() ? k.group != large_group : k.group == group) cases.push_back(k);
  }
  if (cases.empty()) {
    std::fprintf(stderr, "%s: no cases in group '%s'\n", COUNT_REFLECTIONS_KNOWN_COUNTS, group.c_str());
    std::abort();
  }
  return cases;
}

// How many times slower than in an optimized build a call runs here: 16
// without optimization (the coverage build's -O0, with its counters), 4
// under AddressSanitizer or ThreadSanitizer, else 1.  The near-surface sweeps make that many times
// fewer calls, and the calls of the table's group large run only where it
// is 1.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNT_REFLECTIONS_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COUNT_REFLECTIONS_TESTS_SANITIZED 1
#endif
#endif
constexpr int build_slowdown =
#if !defined(__OPTIMIZE__)
    16;
#elif defined(COUNT_REFLECTIONS_TESTS_SANITIZED)
    4;
#else
    1;
#endif

inline std::string describe(const call& c) {
  char text[256];
  std::snprintf(text, sizeof text, "count_reflections_shoebox_test(%d, %a, %a, %a, %a, %a)",
                c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
  return text;
}

// The library under test: COUNT_REFLECTIONS_LIBRARY in the environment, else
// the library this build made.
inline const char* library_path() {
  const char* from_environment = std::getenv("COUNT_REFLECTIONS_LIBRARY");
  return from_environment != nullptr && *from_environment != '\0' ? from_environment
                                                                   : COUNT_REFLECTIONS_BUILT_LIBRARY;
}

// Loaded once per test program and never unloaded.
inline count_fn exported_count() {
  static const count_fn fn = [] {
    void* handle = dlopen(library_path(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", library_path(), dlerror());
      std::abort();
    }
    void* symbol = dlsym(handle, "count_reflections_shoebox_test");
    if (symbol == nullptr) {
      std::fprintf(stderr, "%s lacks count_reflections_shoebox_test\n", library_path());
      std::abort();
    }
    return reinterpret_cast<count_fn>(symbol);
  }();
  return fn;
}

inline int64_t exported(const call& c) {
  return exported_count()(c.max_shell, c.scale_x, c.scale_y, c.scale_z, c.radius, c.radius_scale);
}

// The seed of a random sweep: FIXED, so CI is repeatable, or FIXED mixed
// with COUNT_REFLECTIONS_SEED (decimal, 0x hex or 0 octal) to explore
// others.  Any other text stops the test program: a typo must not quietly
// run the default seed.
inline uint64_t seed(uint64_t fixed) {
  const char* text = std::getenv("COUNT_REFLECTIONS_SEED");
  if (text == nullptr || *text == '\0') return fixed;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE) {
    std::fprintf(stderr, "COUNT_REFLECTIONS_SEED='%s' is not an unsigned 64-bit integer "
                         "(decimal, 0x hex or 0 octal)\n", text);
    std::exit(2);
  }
  return static_cast<uint64_t>(value) ^ fixed;
}

}  // namespace test_support

#endif
