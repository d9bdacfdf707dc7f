#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs an example and compares what it prints with the expected output,
# whose counts the literal enumeration gave when it was written (each
# example's calls are small enough for it).  Usage:
#   same_output.sh EXPECTED COMMAND [ARGUMENT...]
expected=$1
shift
got=$("$@") || { echo "FAIL: $* exited with status $?" >&2; exit 1; }
if [ "$got" != "$(cat "$expected")" ]; then
  echo "FAIL: $* printed:"
  printf '%s\n' "$got"
  echo "expected ($expected):"
  cat "$expected"
  exit 1
fi
printf '%s\n' "$got"
