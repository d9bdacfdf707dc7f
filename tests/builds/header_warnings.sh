#!/bin/sh
# SPDX-License-Identifier: MIT
# The public header in a careful host's build: tests/builds/header_use.c compiled
# as C99, C11, C17 and C23 and as C++11 to C++23, by gcc and clang, at -O0
# and -O2, each with every warning its compiler offers and -Werror:
#   gcc:   -Wall -Wextra -Wpedantic -Wconversion -Wfloat-equal (C++: and
#          -Wold-style-cast -Wuseless-cast), with -Wshadow -Wundef
#          -Wcast-qual too;
#   clang: -Weverything (C++: less -Wc++98-compat and -Wc++98-compat-pedantic).
# The header includes <stdint.h> alone.  A standard that a compiler knows
# under neither its name nor its draft's is skipped with the reason, and
# the test then skips.
# Usage: header_warnings.sh SOURCE_DIR INCLUDE_DIR EXPECTED_VERSION CC CXX CLANG CLANGXX
source=$1 include=$2 version=$3
cc=$4 cxx=$5 clang=$6 clangxx=$7
. "$source/tests/support/skip.sh"
file=$source/tests/builds/header_use.c
gcc_flags="-Wall -Wextra -Wpedantic -Wconversion -Wfloat-equal -Wshadow -Wundef -Wcast-qual"
gxx_flags="$gcc_flags -Wold-style-cast -Wuseless-cast"
clang_flags="-Weverything"
clangxx_flags="-Weverything -Wno-c++98-compat -Wno-c++98-compat-pedantic"

# LANGUAGE COMPILER FLAGS STANDARD...: each standard as the first name of
# its alternatives (c23/c2x) that the compiler accepts.
failures=0 compiles=0 skips=""
check() {
  language=$1 compiler=$2 flags=$3
  shift 3
  if ! command -v "$compiler" >/dev/null 2>&1; then
    skips="$skips
SKIP: $compiler: not found"
    return
  fi
  for names in "$@"; do
    standard=""
    for name in $(echo "$names" | tr / ' '); do
      if echo "" | "$compiler" -x "$language" -std="$name" -fsyntax-only - >/dev/null 2>&1; then
        standard=$name
        break
      fi
    done
    if [ -z "$standard" ]; then
      skips="$skips
SKIP: $compiler knows no -std= of $names"
      continue
    fi
    for level in -O0 -O2; do
      # shellcheck disable=SC2086 # the flags are words
      if ! output=$("$compiler" -x "$language" -std="$standard" $level $flags -Werror \
                      -DEXPECTED_VERSION="$version" -I"$include" -c "$file" -o /dev/null 2>&1); then
        echo "FAIL: $compiler -std=$standard $level $flags"
        echo "$output"
        failures=$((failures + 1))
      fi
      compiles=$((compiles + 1))
    done
  done
}

# The header includes <stdint.h> and nothing else (no <string.h> in every
# includer), in C and in C++.
for language in c c++; do
  direct=$(echo '#include <count_reflections.h>' |
             "$cc" -x "$language" -I"$include" -H -fsyntax-only - 2>&1 >/dev/null |
             sed -n 's|^\.\. .*/||p' | sort -u | paste -sd ' ' -)
  if [ "$direct" != "stdint.h" ]; then
    echo "FAIL: as $language, the header includes $direct, not stdint.h alone"
    failures=$((failures + 1))
  fi
done

check c "$cc" "$gcc_flags" c99 c11 c17 c23/c2x
check c++ "$cxx" "$gxx_flags" c++11 c++14 c++17 c++20 c++23/c++2b
check c "$clang" "$clang_flags" c99 c11 c17 c23/c2x
check c++ "$clangxx" "$clangxx_flags" c++11 c++14 c++17 c++20 c++23/c++2b

echo "$compiles compiles and 2 include checks: $failures failed"
[ "$failures" -eq 0 ] || exit 1
[ -z "$skips" ] || skip "$(echo "$skips" | sed -n 's/^SKIP: //p' | paste -sd ';' -)"
