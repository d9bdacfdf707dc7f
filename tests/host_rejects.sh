#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the example host with bad arguments: it must exit with status 2 and
# print its usage message on standard error.
host=$1
shift
err=$("$host" "$@" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 2 ]; then
  echo "expected exit status 2, got $status" >&2
  exit 1
fi
case "$err" in
  *usage:*) exit 0 ;;
  *) echo "no usage message: $err" >&2; exit 1 ;;
esac
