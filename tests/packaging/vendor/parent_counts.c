/* SPDX-License-Identifier: MIT */
/* The parent's own library, which links count_reflections publicly. */
#include <count_reflections.h>

int64_t parent_worked_call(void) { return count_reflections_shoebox_test(1, 1.0, 1.0, 1.0, 2.0, 1.0); }
