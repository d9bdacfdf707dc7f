// SPDX-License-Identifier: MIT
// The floating-point environment the count is computed in.
//
// The count is defined in IEEE 754 default arithmetic, but the caller's
// thread may have set another rounding mode, unmasked exceptions (a trap on
// NaN or overflow, both valid inputs here) or flush-to-zero.  So the entry
// point saves the caller's control and status registers, computes under the
// IEEE default (round to nearest, ties to even; no flush to zero; every trap
// off), and puts the caller's registers back bit for bit: mode, masks,
// flush-to-zero and the very flags it had, none gained and none lost.
//
// Each architecture's header (platform/architecture.h) defines, in inline
// asm so that the count calls no library function:
//
//   fp_control enter_ieee_default(double& a, double& b, double& c,
//                                 double& d, double& e);
//     saves the caller's registers and makes the IEEE default the
//     environment.  The five reals pass through both asm statements as
//     operands they may change, so no operation on them (and so no step of
//     the count) can be scheduled before the registers are saved, nor
//     before the default is loaded.  (What else a compiler could hoist
//     above them, such as converting a shell index to double, is exact and
//     raises no flag in any mode.)
//
//   int64_t leave_to_caller(fp_control caller, int64_t count);
//     restores the caller's registers.  The count passes through the asm,
//     so all the work that produces it is done before the restore.
#ifndef COUNT_REFLECTIONS_FP_ENVIRONMENT_H
#define COUNT_REFLECTIONS_FP_ENVIRONMENT_H

#include "platform/architecture.h"

#endif
