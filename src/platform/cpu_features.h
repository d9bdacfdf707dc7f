// SPDX-License-Identifier: MIT
// Whether the AVX2 and AVX-512 kernels may run: a pure decision over the
// words an x86-64 CPU reports, and the order of reading them.  (The reader
// of this CPU's words, with cpuid and xgetbv, is platform/x86_64.h's
// this_cpu.)
//
// AVX2 is usable when the CPU has it (CPUID.7.0:EBX bit 5) and AVX
// (CPUID.1:ECX bit 28), and the OS saves the YMM registers: it has enabled
// XSAVE for software (CPUID.1:ECX bit 27, OSXSAVE) and XCR0 has the SSE and
// AVX state bits (1 and 2).  XGETBV faults without OSXSAVE, so the words are
// read in that order, each only if the one before allows it; a word not read
// is 0.  (A CPU with XSAVE has CPUID leaf 0xD, so leaf 7 is there to ask.)
//
// AVX-512 (the kernel's eight-lane set uses AVX-512F and AVX-512VL) is
// usable when AVX2 is, the CPU has both (CPUID.7.0:EBX bits 16 and 31), and
// XCR0 has the opmask and ZMM state bits (5, 6 and 7) beside SSE and AVX:
// an OS that saves only the YMM registers leaves the mask registers and the
// upper halves of the ZMM ones to be lost at a context switch.  (Valgrind
// reports no AVX-512, so a count under callgrind takes the AVX2 kernel.)
#ifndef COUNT_REFLECTIONS_CPU_FEATURES_H
#define COUNT_REFLECTIONS_CPU_FEATURES_H

#include <stdint.h>

namespace count_reflections_detail {

struct cpu_words {
  uint32_t leaf1_ecx;  // CPUID.1:ECX
  uint32_t xcr0;       // XCR0, low half (XGETBV with ECX = 0)
  uint32_t leaf7_ebx;  // CPUID.(EAX=7, ECX=0):EBX
};

namespace {  // internal linkage: see method/ellipsoid.h

constexpr uint32_t leaf1_osxsave = 1u << 27, leaf1_avx = 1u << 28;
constexpr uint32_t xcr0_sse_and_ymm = (1u << 1) | (1u << 2);
constexpr uint32_t leaf7_avx2 = 1u << 5;
constexpr uint32_t xcr0_zmm = (1u << 5) | (1u << 6) | (1u << 7);  // opmask, ZMM_Hi256, Hi16_ZMM
constexpr uint32_t leaf7_avx512f = 1u << 16, leaf7_avx512vl = 1u << 31;

// XGETBV may be executed.
constexpr bool xcr0_readable(const cpu_words& w) noexcept { return (w.leaf1_ecx & leaf1_osxsave) != 0; }

// The CPU has AVX and the OS saves its registers.
constexpr bool avx_usable(const cpu_words& w) noexcept {
  return xcr0_readable(w) && (w.leaf1_ecx & leaf1_avx) != 0 && (w.xcr0 & xcr0_sse_and_ymm) == xcr0_sse_and_ymm;
}

constexpr bool avx2_usable(const cpu_words& w) noexcept { return avx_usable(w) && (w.leaf7_ebx & leaf7_avx2) != 0; }

constexpr bool avx512_usable(const cpu_words& w) noexcept {
  return avx2_usable(w) && (w.leaf7_ebx & (leaf7_avx512f | leaf7_avx512vl)) == (leaf7_avx512f | leaf7_avx512vl) &&
         (w.xcr0 & xcr0_zmm) == xcr0_zmm;
}

// The widest lane set this CPU's words allow: 2 for AVX-512, 1 for AVX2, 0
// for neither (SSE2, the baseline).
constexpr int widest_lanes(const cpu_words& w) noexcept { return avx512_usable(w) ? 2 : avx2_usable(w) ? 1 : 0; }

// The widest a call may take of those `widest` allows, when the test-only
// build refuses AVX2 (then SSE2 alone) or AVX-512 (then AVX2 at most).
constexpr int allowed_lanes(int widest, bool refuses_avx2, bool refuses_avx512) noexcept {
  return refuses_avx2 ? 0 : refuses_avx512 && widest > 1 ? 1 : widest;
}

// The words, read in order, each only if the one before allows it.  The
// reader is a parameter so that the tests can play any CPU: it answers
// leaf1_ecx(), xcr0() and leaf7_ebx().
template <class Reader>
inline cpu_words read_cpu_words(Reader&& read) noexcept {
  cpu_words w{read.leaf1_ecx(), 0, 0};
  if (!xcr0_readable(w)) return w;
  w.xcr0 = read.xcr0();
  if (!avx_usable(w)) return w;
  w.leaf7_ebx = read.leaf7_ebx();
  return w;
}

}  // namespace
}  // namespace count_reflections_detail

#endif
