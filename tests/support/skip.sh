# SPDX-License-Identifier: MIT
# Sourced by the test scripts: skip() exits 77 (ctest's "skipped") with a
# reason, except under CI, where a test that cannot run is a failure.
skip() {
  echo "SKIP: $*"
  if [ -n "${CI:-}" ]; then
    echo "FAIL: CI is set, so this test may not skip" >&2
    exit 1
  fi
  exit 77
}

# Copies the source tree (without build trees or version control) to $2.
copy_source() {
  mkdir -p "$2" &&
    tar -C "$1" --exclude='./build*' --exclude='./.git' --exclude='./obj-*' \
      --exclude='*.egg-info' --exclude='__pycache__' -cf - . | tar -C "$2" -xf -
}
