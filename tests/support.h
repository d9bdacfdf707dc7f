// Shared test support: the exported function as a host reaches it (dlopen of
// the built library, dlsym of the symbol), and a printable call whose reals
// are written as hex floats so a failure can be replayed exactly.
#ifndef COUNT_REFLECTIONS_TESTS_SUPPORT_H
#define COUNT_REFLECTIONS_TESTS_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace test_support {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

using count_fn = int64_t (*)(int32_t, double, double, double, double, double);

struct call {
  int32_t max_shell;
  double scale_x, scale_y, scale_z, radius, radius_scale;
};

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

}  // namespace test_support

#endif
