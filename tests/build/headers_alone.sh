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
  for header in $(find "$source/src" -name "*.h" | sort); do
    for testing in "" -DCOUNT_REFLECTIONS_TESTING; do
      "$cxx" -std=c++17 -fsyntax-only -x c++ -Wall -Wextra -Wshadow -Werror -Wno-unused-function \
        -Wno-unused-const-variable -Wno-unneeded-internal-declaration -Wno-unknown-warning-option \
        $testing -I"$include" -I"$source/src" "$header" || { echo "FAIL: $cxx $testing $header" >&2; status=1; }
    done
  done
done
exit $status
