#!/usr/bin/env bash
# Qt 6.4.2's qtbase for Windows (x86_64-w64-mingw32), built once into the cache folder from
# Debian's own source package, the same version as the build machine's Qt whose moc, rcc and uic
# the cross-build uses. The finished Qt appears under its final name only when it is complete:
# it is installed into a temporary folder that is renamed into place as the last step, so a build
# that stops half way leaves nothing a later run would take for complete.
#   tools/windows/build_qt.sh            build unless complete; prints the Qt folder on stdout and
#                                        the progress on stderr
#   tools/windows/build_qt.sh --check    exit 0 when the cache is complete, else say why on
#                                        stdout and exit 1
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
QT_VERSION=6.4.2
CACHE=${K6_CACHE:-$HOME/.cache/k6}
QT_DIR=$CACHE/qt-$QT_VERSION-mingw64
STAMP=$QT_DIR/k6-complete
WORK=$CACHE/qt-$QT_VERSION-mingw64.work
JOBS=${K6_JOBS:-$(nproc)}

# Progress goes to stderr; stdout carries only the Qt folder, for the caller.
say() { echo "k6 windows: qt: $*" >&2; }
fail() { echo "k6 windows: qt: step '$1' failed${2:+: $2}" >&2; exit 1; }

complete() { [ -f "$STAMP" ] && [ -f "$QT_DIR/lib/cmake/Qt6/Qt6Config.cmake" ]; }

if [ "${1:-}" = --check ]; then
  complete && exit 0
  echo "no complete Qt for Windows in $QT_DIR"
  exit 1
fi
if complete; then
  echo "$QT_DIR"
  exit 0
fi
if [ -e "$QT_DIR" ]; then
  # A folder under the final name without the stamp is not ours to trust.
  fail check "$QT_DIR exists but is not a complete build; remove it"
fi

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres cmake ninja perl apt-get dpkg-source; do
  command -v "$tool" >/dev/null || fail tools "$tool is missing (./k6 windows installs the Windows packages)"
done
host_version=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || true)
case "$host_version" in
  "$QT_VERSION"*) ;;
  *) fail tools "the build machine's Qt is '${host_version:-missing}', not $QT_VERSION" ;;
esac
for pkg in Qt6CoreTools Qt6GuiTools Qt6WidgetsTools; do
  [ -d "/usr/lib/x86_64-linux-gnu/cmake/$pkg" ] || fail tools "host Qt's $pkg is missing"
done

mkdir -p "$WORK"
LOG=$WORK/qt-build.log
say "working in $WORK (log: $LOG)"

# 1. Debian's source package, through a private source list: the machine's apt configuration
# stays as it is.
SRC=$WORK/src
if [ ! -f "$SRC/.k6-unpacked" ]; then
  say "fetching Debian's qt6-base $host_version source"
  apt_dir=$WORK/apt
  rm -rf "$SRC" "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$SRC"
  # The source entries of the machine's own package sources: its mirror, its keys.
  "$ROOT/tools/windows/apt_sources.sh" >"$apt_dir/sources.list" \
    || fail fetch "reading the machine's package sources"
  [ -s "$apt_dir/sources.list" ] || fail fetch "the machine has no enabled deb entry in /etc/apt"
  apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::archives=$apt_dir/archives"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
  apt-get "${apt_opts[@]}" update >>"$LOG" 2>&1 || fail fetch "apt-get update of the private source list"
  (cd "$SRC" && apt-get "${apt_opts[@]}" source "qt6-base=$host_version") >>"$LOG" 2>&1 \
    || fail fetch "apt-get source qt6-base=$host_version"
  dirs=("$SRC"/qt6-base-*/)
  [ -f "${dirs[0]}/CMakeLists.txt" ] || fail fetch "no unpacked source tree"
  ln -sfn "${dirs[0]%/}" "$SRC/qtbase"
  touch "$SRC/.k6-unpacked"
fi

# 2. Configure. The build folder is kept between runs, so a build that stopped goes on where it
# was; only the installed result is all or nothing.
BUILD=$WORK/build
mkdir -p "$BUILD"
# The toolchain file is copied beside the cache, so the cache does not refer into a work tree.
cp "$ROOT/cmake/mingw-w64-x86_64.cmake" "$WORK/toolchain.cmake"
if [ ! -f "$BUILD/build.ninja" ]; then
  say "configuring qtbase for x86_64-w64-mingw32"
  cmake -S "$SRC/qtbase" -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$WORK/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$QT_DIR" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_network=ON -DFEATURE_printsupport=ON \
    -DFEATURE_testlib=ON \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_icu=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_png=ON -DFEATURE_system_png=OFF \
    -DFEATURE_jpeg=ON -DFEATURE_system_jpeg=OFF \
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
    -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_pcre2=ON -DFEATURE_system_pcre2=OFF \
    >>"$LOG" 2>&1 || { rm -f "$BUILD/build.ninja"; fail configure "see $LOG"; }
fi

# 3. Build, with a progress line every five percent.
say "building qtbase with $JOBS jobs (40-60 minutes on two cores)"
cmake --build "$BUILD" -j "$JOBS" 2>&1 | tee -a "$LOG" | awk '
  $1 ~ /^\[[0-9]+\/[0-9]+\]$/ {
    s = $1; gsub(/[][]/, "", s); split(s, a, "/"); p = int(100 * a[1] / a[2])
    if (p >= next_p) { printf "k6 windows: qt: %d%% (%d/%d)\n", p, a[1], a[2] > "/dev/stderr"; fflush(); next_p = p - p % 5 + 5 }
  }' || fail build "see $LOG"

# 4. Install into a temporary folder beside the final one, then rename it into place.
say "installing"
stage=$(mktemp -d "$CACHE/.qt-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$BUILD" >>"$LOG" 2>&1 || fail install "see $LOG"
installed=$stage$QT_DIR
[ -f "$installed/lib/cmake/Qt6/Qt6Config.cmake" ] || fail install "no Qt6Config.cmake"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6PrintSupport Qt6Test; do
  [ -f "$installed/bin/$dll.dll" ] || fail install "$dll.dll was not built"
done
[ -f "$installed/plugins/platforms/qwindows.dll" ] || fail install "qwindows.dll was not built"
echo "qtbase $host_version for x86_64-w64-mingw32, built $(date -u +%FT%TZ)" >"$installed/k6-complete"
mv -T "$installed" "$QT_DIR" || fail install "renaming into $QT_DIR"
say "complete: $QT_DIR ($(du -sh "$QT_DIR" | cut -f1))"
# The sources and the build tree (about 2 GB) serve nothing once the cache is complete.
rm -rf "$WORK"
echo "$QT_DIR"
