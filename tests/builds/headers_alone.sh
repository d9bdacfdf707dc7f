#!/bin/sh
# SPDX-License-Identifier: MIT
# Every header of the library parses on its own and includes what it uses,
# with both compilers and the warnings the build uses.
# Usage: headers_alone.sh SOURCE_DIR INCLUDE_DIR CXX...
source=$1 include=$2
shift 2
. "$source/tests/support/skip.sh"
status=0
for cxx in "$@"; do
  command -v "$cxx" >/dev/null 2>&1 || skip "$cxx not found"
  macros=$("$cxx" -dM -E -x c++ /dev/null)
  for header in $(find "$source/src" -name "*.h" | sort); do
    # A header of one architecture parses only where that is the target
    # (the cross suite, tests/cross, builds each on its own).
    case $header in
      */platform/aarch64.h | */kernel/lanes_neon.h) target=__aarch64__ ;;
      */platform/ppc64le.h) target=__powerpc64__ ;;
      */platform/s390x.h) target=__s390x__ ;;
      */platform/riscv64.h) target=__riscv ;;
      */platform/x86_64.h | */kernel/lanes_sse2.h | */kernel/lanes_avx2.h) target=__x86_64__ ;;
      *) target= ;;
    esac
    if [ -n "$target" ] && ! printf '%s\n' "$macros" | grep -q "^#define $target "; then continue; fi
    for testing in "" -DCOUNT_REFLECTIONS_TESTING; do
      "$cxx" -std=c++17 -fsyntax-only -x c++ -Wall -Wextra -Wshadow -Werror -Wno-unused-function \
        -Wno-unused-const-variable -Wno-unneeded-internal-declaration -Wno-unknown-warning-option \
        $testing -I"$include" -I"$source/src" "$header" || { echo "FAIL: $cxx $testing $header" >&2; status=1; }
    done
  done
done
exit $status
