/* The public header compiles as strict C99 (built with -pedantic -Werror). */
#include <count_reflections.h>

int64_t (*const count_reflections_c99_check)(int32_t, double, double, double, double,
                                             double) = count_reflections_shoebox_test;
