#!/bin/sh
# SPDX-License-Identifier: MIT
# The figures' scripts still run: the shapes of a call and the method figure,
# each from a real call (its literal enumeration checked against the built
# library), the rooms figure (the library's counts of a room), and the benchmark
# plots from a short run of the benchmark (its JSON output is made here,
# never kept in the tree).
# Usage: figures.sh SOURCE_DIR OUT_DIR LIBRARY COUNT_BENCHMARK
source=$1 out=$2 library=$3 count_benchmark=$4
. "$(dirname "$0")/../support/skip.sh"
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || skip "no matplotlib (apt-get install python3-matplotlib)"
set -e
rm -rf "$out" && mkdir -p "$out"
COUNT_REFLECTIONS_LIBRARY=$library /usr/bin/python3 "$source/doc/method_figure.py" "$out/method.svg" | tee "$out/log"
grep -q "the library agrees" "$out/log"
COUNT_REFLECTIONS_LIBRARY=$library /usr/bin/python3 "$source/doc/shapes_figure.py" "$out/shapes.svg" | tee "$out/log"
grep -q "the library agrees" "$out/log"
# The rooms figure: the library's counts of a real room's image sources.
COUNT_REFLECTIONS_LIBRARY=$library /usr/bin/python3 "$source/doc/rooms_figure.py" "$out/rooms.svg" | tee "$out/log"
grep -q "^drawn .*: 250 times, 43968 echoes by 0.25 s" "$out/log"
# The plots' methods and shapes at the two smallest sizes, once each.
"$count_benchmark" '--benchmark_filter=^(exported|run_loop_alone|eight_pass)/(sphere_inside|grazing|sphere_0.65|general|elongated|zero_weight)/(100|400)(/|$)' \
  --benchmark_min_time=0.001 --benchmark_out="$out/results.json" --benchmark_out_format=json >"$out/benchmark.log"
/usr/bin/python3 "$source/bench/plots.py" "$out/results.json" "$out"
for f in shapes method rooms speedup cost; do
  grep -q '<svg' "$out/$f.svg"
done
