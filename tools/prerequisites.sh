#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages that count_reflections needs and the machine
# lacks, and nothing else.
#
#   sh tools/prerequisites.sh [build|test]
#
# build: what builds the library and its example host (cmake, make, g++);
# test, the default: what the whole test suite needs besides (GoogleTest,
# Google Benchmark, clang and its sanitizer and fuzzer runtimes, LLVM's
# coverage tools, valgrind, gcovr, matplotlib, the packaging tools, the
# cross compilers and qemu-user; doc/testing.md says which test needs what).
# When something is missing it runs apt-get update once, then apt-get
# install: as root itself, else through sudo.  With nothing missing it
# installs nothing and needs no root.  The README's two commands and .ci/run
# start with it.
set -eu

which=${1:-test}
case $which in
  build) set -- cmake make g++ ;;
  test)
    set -- cmake make g++ binutils libgtest-dev libbenchmark-dev python3 pkg-config clang \
      man-db file dpkg-dev debhelper dh-python lintian python3-pip python3-setuptools python3-wheel \
      python3-venv python3-wheel-whl python3-matplotlib valgrind gcovr \
      g++-aarch64-linux-gnu g++-powerpc64le-linux-gnu g++-s390x-linux-gnu g++-riscv64-linux-gnu \
      qemu-user googletest
    ;;
  -h | --help)
    echo "usage: sh tools/prerequisites.sh [build|test]"
    echo
    sed -n '3,4s/^# //p; 7,17s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
  *)
    echo "prerequisites.sh: unknown set '$which' (build or test; see --help)" >&2
    exit 2
    ;;
esac

updated=
# install_missing PACKAGE...: those of them that dpkg does not list as
# installed, with apt-get.
install_missing() {
  missing=
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing="$missing $package"
  done
  [ -n "$missing" ] || return 0
  echo "installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then
    as_root=
  elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
  else
    echo "prerequisites.sh: missing:$missing; run this as root, or install sudo" >&2
    exit 1
  fi
  if [ -z "$updated" ]; then
    $as_root apt-get update
    updated=yes
  fi
  # shellcheck disable=SC2086  # the packages are words
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
}

install_missing "$@"
# The test set: clang's sanitizer and fuzzer runtimes, and llvm-profdata and
# llvm-cov (the fuzz corpus's coverage), for whichever clang the release has.
if [ "$which" = test ]; then
  clang_major=$(clang -dumpversion | cut -d. -f1)
  install_missing "libclang-rt-$clang_major-dev" "llvm-$clang_major"
fi
