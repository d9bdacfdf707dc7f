#!/bin/sh
# SPDX-License-Identifier: MIT
# Unpacks the Debian packages that debian_packages.sh built into a scratch
# root and uses them as a host project would: a CMake consumer, a pkg-config
# consumer, the Python module, and the man page.  Usage:
#   debian_consumers.sh PACKAGE_DIR CONSUMER_SOURCE C_COMPILER
out=$1 consumer=$2 cc=$3
. "$(dirname "$0")/../support/skip.sh"
for tool in dpkg-deb dpkg-architecture pkg-config man; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool not found"
done
set -e
root=$out/root
rm -rf "$root" "$out/consumer-cmake" && mkdir -p "$root"
for deb in "$out"/libcount-reflections1_*.deb "$out"/libcount-reflections-dev_*.deb \
           "$out"/python3-count-reflections_*.deb; do
  dpkg-deb -x "$deb" "$root"
done
libdir=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

echo "== CMake consumer, CMAKE_PREFIX_PATH=$root/usr"
cmake -S "$consumer" -B "$out/consumer-cmake" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$out/consumer-cmake" >/dev/null
[ "$(LD_LIBRARY_PATH=$libdir "$out/consumer-cmake/consumer_c")" = "7 10674672001" ]

echo "== pkg-config consumer"
# shellcheck disable=SC2046  # the words, without pkg-config's trailing space
flags=$(echo $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs count_reflections))
echo "pkg-config: $flags"
# prefix=/usr: the system directories drop out, as for any package of the
# distribution; here the scratch root stands in for them.
[ "$flags" = "-lcount_reflections" ] || { echo "FAIL: pkg-config gives '$flags', not -lcount_reflections" >&2; exit 1; }
# shellcheck disable=SC2086  # the flags are words
"$cc" -std=c99 -o "$out/consumer-pkg-config" "$consumer/consumer.c" -I"$root/usr/include" -L"$libdir" $flags
[ "$(LD_LIBRARY_PATH=$libdir "$out/consumer-pkg-config")" = "7 10674672001" ]

echo "== Python module"
[ "$(env -u COUNT_REFLECTIONS_LIBRARY PYTHONPATH="$root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$libdir" \
     /usr/bin/python3 -m count_reflections 1 1 1 1 2 1)" = 7 ]
# Its version and its distribution's metadata agree.
env PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import importlib.metadata, count_reflections
print("version", count_reflections.__version__)
assert count_reflections.__version__ == importlib.metadata.version("count_reflections")
' 

echo "== man pages"
for page in count_reflections_shoebox_test count_reflections_work_bound; do
  warnings=$(MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man3/$page.3.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page.3: $warnings" >&2; exit 1; }
done
echo "all consumers ran"
