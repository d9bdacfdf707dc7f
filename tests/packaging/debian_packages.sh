#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian packages from debian/ with dpkg-buildpackage -us -uc -b
# in a copy of the source, runs lintian --pedantic on each (any error,
# warning or pedantic tag fails),
# and checks what each package holds.  The package build runs
# COUNT_REFLECTIONS_TEST_JOBS jobs (one when it is unset).  Usage:
#   debian_packages.sh SOURCE_DIR OUT_DIR PROJECT_VERSION
source=$1 out=$2 version=$3
. "$(dirname "$0")/../support/skip.sh"
for tool in dpkg-buildpackage dpkg-parsechangelog lintian dh; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (apt-get install debhelper dh-python lintian)"
done
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

rm -rf "$out" && copy_source "$source" "$out/src" || exit 1
changelog_version=$(dpkg-parsechangelog -l "$out/src/debian/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "debian/changelog is at $changelog_version, the project at $version"
# The copy as a repository of its own, to see what the build leaves.
tracked=no
if command -v git >/dev/null 2>&1; then
  (cd "$out/src" && git init -q && git add -A && git -c user.name=test -c user.email=test@invalid commit -qm copy) &&
    tracked=yes
fi
(cd "$out/src" && dpkg-buildpackage -us -uc -b -j"${COUNT_REFLECTIONS_TEST_JOBS:-1}" >"$out/build.log" 2>&1) ||
  { tail -40 "$out/build.log"; echo "FAIL: dpkg-buildpackage" >&2; exit 1; }
if [ "$tracked" = yes ]; then
  left=$(cd "$out/src" && git status --porcelain --untracked-files=all)
  [ -z "$left" ] || fail ".gitignore misses what dpkg-buildpackage leaves: $(echo "$left" | tr '\n' ' ')"
fi

runtime=$out/libcount-reflections1_${version}_amd64.deb
dev=$out/libcount-reflections-dev_${version}_amd64.deb
python=$out/python3-count-reflections_${version}_all.deb
for deb in "$runtime" "$dev" "$python"; do
  [ -f "$deb" ] || { fail "missing $deb"; continue; }
  echo "== lintian $(basename "$deb")"
  lintian --pedantic --fail-on error,warning,pedantic --info "$deb" ||
    fail "lintian --pedantic reports errors, warnings or pedantic tags on $(basename "$deb")"
done
[ "$status" -eq 0 ] || exit "$status"

field() { dpkg-deb --field "$1" "$2"; }
files() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$'; }
multiarch=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# The runtime: the shared object and its SONAME link, nothing else but docs.
[ "$(files "$runtime" | grep -v '^/usr/share/doc/' | sort | tr '\n' ' ')" = \
  "$multiarch/libcount_reflections.so.1 $multiarch/libcount_reflections.so.$version " ] ||
  fail "the runtime package holds: $(files "$runtime" | tr '\n' ' ')"
[ "$(field "$runtime" Multi-Arch)" = same ] || fail "runtime is not Multi-Arch: same"
[ "$(field "$runtime" Section)" = libs ] || fail "runtime section $(field "$runtime" Section)"
case "$(field "$runtime" Depends)" in libc6*) ;; *) fail "runtime Depends: $(field "$runtime" Depends)" ;; esac
dpkg-deb --ctrl-tarfile "$runtime" | tar -xOf - ./shlibs | grep -qx 'libcount_reflections 1 libcount-reflections1 (>= 1.0.0)' ||
  fail "shlibs is not 'libcount-reflections1 (>= 1.0.0)'"
dpkg-deb --ctrl-tarfile "$runtime" | tar -xOf - ./symbols | grep -q 'count_reflections_shoebox_test@Base 1.0.0' ||
  fail "no symbols file"
dpkg-deb --ctrl-tarfile "$runtime" | tar -xOf - ./triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "no ldconfig trigger"
file -L "$out/src/debian/libcount-reflections1$multiarch/libcount_reflections.so.$version" | grep -q ', stripped' ||
  fail "the shared object is not stripped"

# The development package.
[ "$(field "$dev" Section)" = libdevel ] || fail "dev section $(field "$dev" Section)"
[ "$(field "$dev" Depends)" = "libcount-reflections1 (= $version)" ] || fail "dev Depends: $(field "$dev" Depends)"
for want in /usr/include/count_reflections.h "$multiarch/libcount_reflections.so" \
            "$multiarch/cmake/count_reflections/count_reflectionsConfig.cmake" \
            "$multiarch/pkgconfig/count_reflections.pc" /usr/share/man/man3/count_reflections_shoebox_test.3.gz \
            /usr/share/man/man3/count_reflections_work_bound.3.gz \
            /usr/share/doc/libcount-reflections-dev/copyright; do
  files "$dev" | grep -qx "$want" || fail "the dev package lacks $want"
done

# The README and the CHANGELOG, for a caller, uncompressed, with the pages
# and the pictures the README links to beside them in the -dev package.
docs=/usr/share/doc/libcount-reflections-dev
for want in $docs/README.md $docs/CHANGELOG.md $docs/doc/using.md $docs/doc/performance.md $docs/doc/method.md \
            $docs/doc/testing.md $docs/doc/shapes.svg /usr/share/doc/python3-count-reflections/README.md \
            /usr/share/doc/python3-count-reflections/CHANGELOG.md; do
  case $want in
    */libcount-reflections-dev/*) deb=$dev ;;
    *) deb=$python ;;
  esac
  files "$deb" | grep -qx "$want" || fail "$(basename "$deb") lacks $want"
done
for link in $(grep -o '](doc/[^)]*)' "$source/README.md" | sed 's/^](//; s/)$//' | sort -u); do
  files "$dev" | grep -qx "$docs/$link" || fail "the README's link $link leads nowhere in $docs"
done

# The Python module.
for want in count_reflections/__init__.py count_reflections/py.typed count_reflections/_version.py \
            "count_reflections-$version.dist-info/METADATA"; do
  files "$python" | grep -qx "/usr/lib/python3/dist-packages/$want" || fail "the python3 package lacks $want"
done
dpkg-deb --fsys-tarfile "$python" | tar -xOf - "./usr/lib/python3/dist-packages/count_reflections-$version.dist-info/METADATA" |
  grep -qx "Version: $version" || fail "the dist-info METADATA is not at version $version"
case "$(field "$python" Depends)" in
  *"libcount-reflections1 (>= $version)"*) ;;
  *) fail "python3 Depends: $(field "$python" Depends), not libcount-reflections1 (>= $version)" ;;
esac

# A distribution's .pc: prefix=/usr, so that pkg-config drops the system
# directories (the relocatable form is for the tarball and cmake --install).
dpkg-deb --fsys-tarfile "$dev" | tar -xOf - ".$multiarch/pkgconfig/count_reflections.pc" | grep -qx 'prefix=/usr' ||
  fail "the .pc file does not say prefix=/usr"

for deb in "$runtime" "$dev" "$python"; do
  echo "== $(basename "$deb"): $(field "$deb" Depends)"
  files "$deb"
done
exit "$status"
