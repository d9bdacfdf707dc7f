#!/bin/sh
# Makes the .tar.gz and .deb with cpack from the build tree and checks that
# each holds the library, header, CMake package and pkg-config file.
build=$1 out=$2
command -v dpkg-deb >/dev/null 2>&1 || { echo "SKIP: dpkg-deb not found"; exit 77; }
rm -rf "$out" && mkdir -p "$out" || exit 1
(cd "$build" && cpack -G "TGZ;DEB" -B "$out" >/dev/null) || exit 1
status=0
for listing in "tar tzf $(ls "$out"/*.tar.gz)" "dpkg-deb --contents $(ls "$out"/*.deb)"; do
  files=$($listing) || { echo "FAIL: $listing" >&2; exit 1; }
  for want in include/count_reflections.h libcount_reflections.so.1.0.0 libcount_reflections.so.1 \
              cmake/count_reflections/count_reflectionsConfig.cmake pkgconfig/count_reflections.pc; do
    echo "$files" | grep -q "$want" || { echo "FAIL: $listing lacks $want" >&2; status=1; }
  done
done
dpkg-deb --field "$(ls "$out"/*.deb)" Package Version Depends
exit "$status"
