#!/usr/bin/env bash
# GoogleTest and GoogleMock for Windows, from Debian's googletest sources (/usr/src/googletest),
# built once into the cache folder beside Qt; like Qt, it appears under its final name only
# when complete. Prints the installed folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
SRC=/usr/src/googletest
CACHE=${K6_CACHE:-$HOME/.cache/k6}
fail() { echo "k6 windows: googletest: step '$1' failed${2:+: $2}" >&2; exit 1; }

[ -f "$SRC/CMakeLists.txt" ] || fail tools "$SRC is missing (Debian package googletest)"
version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null) || fail tools "googletest is not installed"
version=${version%%-*}
DEST=$CACHE/googletest-$version-mingw64
if [ -f "$DEST/k6-complete" ]; then
  echo "$DEST"
  exit 0
fi
[ -e "$DEST" ] && fail check "$DEST exists but is not a complete build; remove it"

mkdir -p "$CACHE"
work=$(mktemp -d "$CACHE/.googletest-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "k6 windows: googletest: building $version for x86_64-w64-mingw32" >&2
{
  cmake -S "$SRC" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$DEST" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON &&
    cmake --build "$work/build" -j "${K6_JOBS:-$(nproc)}" &&
    DESTDIR=$work/stage cmake --install "$work/build"
} >"$work/log" 2>&1 || { cat "$work/log" >&2; fail build; }
installed=$work/stage$DEST
[ -f "$installed/lib/cmake/GTest/GTestConfig.cmake" ] || fail install "no GTestConfig.cmake"
echo "googletest $version for x86_64-w64-mingw32" >"$installed/k6-complete"
mv -T "$installed" "$DEST" || fail install "renaming into $DEST"
echo "$DEST"
