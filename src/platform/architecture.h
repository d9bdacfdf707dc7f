// SPDX-License-Identifier: MIT
// The one choice of architecture: exactly one of the headers below supplies
// what the library needs of the machine, each for its own architecture.
//
// Each defines:
//   COUNT_REFLECTIONS_FP_REGISTER  the asm constraint of a register of the
//                                  floating-point (or SIMD) register file
//                                  that holds a double, or a vector of
//                                  doubles (the barrier, barrier.h);
//   fp_control                     the caller's floating-point control and
//                                  status, as saved on entry;
//   enter_ieee_default, leave_to_caller   (see fp_environment.h);
//   square_root                    the square root instruction (the
//                                  kernels' split, kernel/cut_row.h);
// and refuses, with #error, a build whose doubles are not the IEEE binary64
// operations the count is defined in.  x86-64 also reads its CPU's features
// (the AVX2 kernel's run-time choice, kernel/choice.h).
//
// Another 64-bit architecture needs a header of its own here: the register
// constraint, and the save, set and restore of its control register in
// inline asm (so that the count calls no library function).  The run loop
// then counts there alone, with no kernel (kernel/choice.h).
#ifndef COUNT_REFLECTIONS_PLATFORM_ARCHITECTURE_H
#define COUNT_REFLECTIONS_PLATFORM_ARCHITECTURE_H

#if defined(__x86_64__)
#include "platform/x86_64.h"
#elif defined(__aarch64__)
#include "platform/aarch64.h"
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
#include "platform/ppc64le.h"
#elif defined(__s390x__)
#include "platform/s390x.h"
#elif defined(__riscv) && __riscv_xlen == 64
#include "platform/riscv64.h"
#else
#error "count_reflections has no platform header for this architecture: add one (see platform/architecture.h)"
#endif

#endif
