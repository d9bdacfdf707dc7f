/* SPDX-License-Identifier: MIT */
/* The public header compiles as strict C99 (built with -pedantic -Werror). */
#include <count_reflections.h>

int64_t (*const count_reflections_c99_check)(int32_t, double, double, double, double,
                                             double) = count_reflections_shoebox_test;

/* The work bound is static inline C99, and needs no libm. */
double (*const count_reflections_c99_work_check)(int32_t, double, double, double, double,
                                                 double) = count_reflections_work_bound;

/* The version macros are usable in #if and agree with the build's version. */
#if !defined(COUNT_REFLECTIONS_VERSION) || COUNT_REFLECTIONS_VERSION != EXPECTED_VERSION
#error "COUNT_REFLECTIONS_VERSION does not match the project's version"
#endif
#if COUNT_REFLECTIONS_VERSION != COUNT_REFLECTIONS_VERSION_MAJOR * 10000 + \
                                 COUNT_REFLECTIONS_VERSION_MINOR * 100 + COUNT_REFLECTIONS_VERSION_PATCH
#error "COUNT_REFLECTIONS_VERSION is not MAJOR * 10000 + MINOR * 100 + PATCH"
#endif
