#!/bin/sh
# SPDX-License-Identifier: MIT
# The figures' scripts still run: the shapes of a call and the method figure,
# each from a real call (its literal enumeration checked against the built
# library), and the benchmark
# plots from the committed results.  Usage: figures.sh SOURCE_DIR OUT_DIR LIBRARY
source=$1 out=$2 library=$3
. "$(dirname "$0")/skip.sh"
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || skip "no matplotlib (apt-get install python3-matplotlib)"
set -e
rm -rf "$out" && mkdir -p "$out"
COUNT_REFLECTIONS_LIBRARY=$library /usr/bin/python3 "$source/doc/method_figure.py" "$out/method.svg" | tee "$out/log"
grep -q "the library agrees" "$out/log"
COUNT_REFLECTIONS_LIBRARY=$library /usr/bin/python3 "$source/doc/shapes_figure.py" "$out/shapes.svg" | tee "$out/log"
grep -q "the library agrees" "$out/log"
/usr/bin/python3 "$source/bench/plots.py" "$source/bench/results.json" "$out"
for f in shapes method speedup cost; do
  grep -q '<svg' "$out/$f.svg"
done
