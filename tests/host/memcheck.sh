#!/bin/sh
# SPDX-License-Identifier: MIT
# The memcheck driver under valgrind: any invalid access, use of an
# uninitialised value or leak fails the test.  Usage: memcheck.sh DRIVER
. "$(dirname "$0")/../support/skip.sh"
command -v valgrind >/dev/null 2>&1 || skip "valgrind not found"
exec valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,possible \
  --track-origins=yes --quiet "$1"
