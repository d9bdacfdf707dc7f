/*
 * count_reflections: an exact, reproducible count of reflections in a shoebox.
 *
 * count_reflections_shoebox_test(max_shell, scale_x, scale_y, scale_z,
 *                                radius, radius_scale)
 *
 * counts the integer points (X, Y, Z) with |X| + |Y| + |Z| <= max_shell whose
 * odd-coordinate image (x, y, z), u = 2*ceil(U/2) - 1 for each coordinate,
 * lies strictly inside the ellipsoid
 *
 *     ((sx2*x)*x + (sy2*y)*y) + (sz2*z)*z  <  T,
 *
 * where sx2 = scale_x*scale_x (likewise y, z), r = radius*radius_scale and
 * T = r*r.  Every product and sum is an IEEE 754 double rounded to nearest,
 * in exactly the order written, with no fused multiply-add; the comparison is
 * strict and false for NaN.  The count is therefore the same on every
 * machine, compiler and build.
 *
 * A negative max_shell gives 0; a NaN argument gives 0.  A count above
 * INT64_MAX is returned as INT64_MAX.  The function has no state, allocates
 * nothing, never fails, and may be called from any number of threads at once.
 */
#ifndef COUNT_REFLECTIONS_H
#define COUNT_REFLECTIONS_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define COUNT_REFLECTIONS_API __attribute__((visibility("default")))
#else
#define COUNT_REFLECTIONS_API
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
#define COUNT_REFLECTIONS_NOEXCEPT noexcept
#else
#define COUNT_REFLECTIONS_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

COUNT_REFLECTIONS_API int64_t count_reflections_shoebox_test(
    int32_t max_shell, double scale_x, double scale_y, double scale_z,
    double radius, double radius_scale) COUNT_REFLECTIONS_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* COUNT_REFLECTIONS_H */
