#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian source package (dpkg-source -b) holds the tracked files and
# nothing else, whatever builds and the README's steps leave in the tree:
# in a copy of the tracked files, one file is planted under each name that
# .gitignore lists (build trees, dpkg-buildpackage's leavings, the virtual
# environment, ...), then the tarball's files must be the tracked ones,
# exactly (debian/source/options leaves the rest out).  Usage:
#   source_package.sh SOURCE_DIR OUT_DIR
source=$1 out=$2
. "$(dirname "$0")/../support/skip.sh"
command -v dpkg-source >/dev/null 2>&1 || skip "dpkg-source not found (apt-get install dpkg-dev)"
command -v git >/dev/null 2>&1 && git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  skip "not a git work tree: the tracked files are unknown"
set -e
rm -rf "$out" && mkdir -p "$out/src"
git -C "$source" ls-files -z --cached | (cd "$source" && xargs -0 tar -cf - --no-recursion) | tar -C "$out/src" -xf -
# dpkg-source leaves out version control's own files (.gitignore) itself.
(cd "$out/src" && find . -type f ! -name '.git*' | sed 's|^\./||' | LC_ALL=C sort) >"$out/tracked"

# What builds and the README's steps leave: one file under each name.
planted="build/CMakeCache.txt build/tests/builds/CTestTestfile.cmake build-release/libcount_reflections.so.1
build-fast/host obj-x86_64-linux-gnu/Makefile env/bin/python3 debian/.debhelper/generated
debian/files debian/libcount-reflections1.substvars debian/libcount-reflections1.debhelper.log
debian/python3-count-reflections.postinst.debhelper debian/debhelper-build-stamp debian/tmp/usr/include/x.h
debian/libcount-reflections1/usr/lib/x.so debian/libcount-reflections-dev/usr/include/x.h
debian/python3-count-reflections/usr/lib/x.py fuzz-found/0123 fuzz-0.log
python/count_reflections/__pycache__/__init__.cpython-311.pyc count_reflections.egg-info/PKG-INFO"
for path in $planted; do
  mkdir -p "$out/src/$(dirname "$path")" && echo planted >"$out/src/$path"
done
# Each of .gitignore's names has a planted file: the copy, as a repository
# of its own, lists what each name alone ignores (dpkg-source leaves out
# .git, as it leaves out .gitignore).
status=0
git -C "$out/src" init -q
for pattern in $(grep -v '^#' "$source/.gitignore"); do
  [ -n "$(git -C "$out/src" ls-files --others --ignored --exclude="$pattern")" ] ||
    { echo "FAIL: nothing is planted under .gitignore's $pattern" >&2; status=1; }
done

(cd "$out" && dpkg-source -b src >"$out/dpkg-source.log" 2>&1) || { cat "$out/dpkg-source.log"; exit 1; }
tarball=$(ls "$out"/count-reflections_*.tar.*)
tar -tf "$tarball" | grep -v '/$' | sed 's|^src/||' | LC_ALL=C sort >"$out/packed"
extra=$(comm -13 "$out/tracked" "$out/packed")
missing=$(comm -23 "$out/tracked" "$out/packed")
[ -z "$extra" ] || { echo "FAIL: the source package holds files that are not tracked:" >&2; echo "$extra" >&2; status=1; }
[ -z "$missing" ] || { echo "FAIL: the source package lacks tracked files:" >&2; echo "$missing" >&2; status=1; }
echo "$(basename "$tarball"): $(wc -l <"$out/packed") files, $(wc -c <"$tarball") bytes; $(wc -l <"$out/tracked") tracked"
exit "$status"
