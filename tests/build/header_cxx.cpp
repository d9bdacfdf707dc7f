// SPDX-License-Identifier: MIT
// The public header compiles as C++ (built with -pedantic -Werror) and
// declares a C function that cannot throw.
#include <count_reflections.h>
#include <count_reflections.h>  // include guard

static_assert(noexcept(count_reflections_shoebox_test(0, 0, 0, 0, 0, 0)), "noexcept");
extern "C" int64_t (*const count_reflections_cxx_check)(int32_t, double, double, double, double, double);
int64_t (*const count_reflections_cxx_check)(int32_t, double, double, double, double, double) =
    count_reflections_shoebox_test;

// The work bound compiles as C++11 too.
extern "C" double (*const count_reflections_cxx_work_check)(int32_t, double, double, double, double, double);
double (*const count_reflections_cxx_work_check)(int32_t, double, double, double, double, double) =
    count_reflections_work_bound;
