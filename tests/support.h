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

struct known_case {
  call input;
  int64_t count;
  const char* why;
};

// Found by tools/find_fused_cases.cpp: the count after "fused" is what a
// build that contracts that product into its sum would return.
inline const known_case fused_multiply_add_cases[] = {
    {{3, 0x1.9b1f011465fc9p+0, 0x1.4cfeccbe489d2p+1, 0x1.614bf6c832469p+1, 0x1.886db6e4b7c68p+2, 1.0}, 42,
     "x term fused: 49"},
    {{3, 0x1.ec86314d3a116p+0, 0x1.70886be33c35fp+1, 0x1.6f16164381ef1p+0, 0x1.1eddeace640efp+3, 1.0}, 56,
     "y term fused: 63"},
    {{3, 0x1.3c23ac9a88512p+0, 0x1.fa754e85ce3cp+0, 0x1.97af43b06b8dfp+0, 0x1.543f9e9e418cbp+2, 1.0}, 49,
     "z term fused: 56"},
    {{3, 0x1.0e3d92100b759p+1, 0x1.3f84bfb92aca4p-1, 0x1.41ffa9998dd2bp-2, 0x1.97d20b90ac389p+2, 1.0}, 56,
     "x and z terms fused: 63"},
    {{3, 0x1.0d4909f37c69bp+0, 0x1.5bbffc38b3673p+0, 0x1.1293aeef60d14p+1, 0x1.aa4a4ae6f5874p+2, 1.0}, 56,
     "y and z terms fused: 63"},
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
