#!/bin/sh
# SPDX-License-Identifier: MIT
# The man page renders with no warning from man or groff, every line, the
# header and footer among them, fits in 80 columns, and it has the usual
# sections (SEE ALSO among them).  Usage:
#   check_man.sh PAGE
page=$1
. "$(dirname "$0")/../support/skip.sh"
command -v man >/dev/null 2>&1 || skip "man not found (apt-get install man-db)"
warnings=$(MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
text=$(MANROFFSEQ='' MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
# Characters, not bytes (the page has UTF-8 punctuation).
wide=$(printf '%s\n' "$text" | LC_ALL=C.UTF-8 grep -n '^.\{81,\}$')
[ -z "$wide" ] || { echo "lines wider than 80 columns:"; echo "$wide"; exit 1; }
# The sections a reader looks for, SEE ALSO among them.
for section in NAME LIBRARY SYNOPSIS DESCRIPTION "RETURN VALUE" EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH $section" "$page" || { echo "no section $section"; exit 1; }
done
# groff cuts a header that does not fit rather than widen it: the title must
# be whole at both ends of the first line.
title="$(sed -n 's/^\.TH \([^ ]*\) \([^ ]*\) .*/\1(\2)/p' "$page")"
header=$(printf '%s\n' "$text" | head -n 1)
case "$header" in
  "$title"*"$title") ;;
  *) echo "header cut: '$header' (title $title)"; exit 1 ;;
esac
