/* SPDX-License-Identifier: MIT */
/* A careful host's file, compiled as C and as C++ (tests/builds/header_warnings.sh
 * builds it at every standard with every warning and -Werror): it includes
 * the public header twice, takes the function's address, calls the work
 * bound and checks the version macros. */
#include <count_reflections.h>
#include <count_reflections.h> /* the include guard */

#ifdef __cplusplus
static_assert(noexcept(count_reflections_shoebox_test(0, 0, 0, 0, 0, 0)), "the C function cannot throw");
#endif

/* The version macros are usable in #if and agree with the build's version. */
#if !defined(COUNT_REFLECTIONS_VERSION) || COUNT_REFLECTIONS_VERSION != EXPECTED_VERSION
#error "COUNT_REFLECTIONS_VERSION does not match the project's version"
#endif
#if COUNT_REFLECTIONS_VERSION != COUNT_REFLECTIONS_VERSION_MAJOR * 10000 + \
                                 COUNT_REFLECTIONS_VERSION_MINOR * 100 + COUNT_REFLECTIONS_VERSION_PATCH
#error "COUNT_REFLECTIONS_VERSION is not MAJOR * 10000 + MINOR * 100 + PATCH"
#endif

/* The header's own helpers stay its own: none leaks into the includer. */
#if defined(COUNT_REFLECTIONS_TO) || defined(COUNT_REFLECTIONS_COPY_BITS)
#error "the header leaves a helper macro defined"
#endif

typedef int64_t (*count_function)(int32_t, double, double, double, double, double);
count_function header_use_function(void);
int64_t header_use_call(int32_t max_shell, double radius);

/* The exported function, as a host that looks it up would hold it. */
count_function header_use_function(void) { return count_reflections_shoebox_test; }

/* The work bound (static inline, no libm) before the call, as the header
 * suggests. */
int64_t header_use_call(int32_t max_shell, double radius) {
  if (count_reflections_work_bound(max_shell, 1.0, 1.0, 1.0, radius, 1.0) > 1e12) return -1;
  return count_reflections_shoebox_test(max_shell, 1.0, 1.0, 1.0, radius, 1.0);
}
