#!/usr/bin/env bash
# ./k6 windows [all|build|test|package]: the programs, the simulator and the tests cross-built
# for 64-bit Windows into build-win/ from the same CMake files as the Linux build, the tests run
# under Wine, and the NSIS installer. Each step says what it does; a failed step stops the run
# with a line naming it.
#   build    Qt, libpq and GoogleTest for Windows (cached), configure, build, DLLs beside the
#            programs
#   test     build, then every test under Wine (the installer test included) and the
#            end-to-end run with the Linux simulator
#   package  build, then the installer build-win/K6-<version>-setup.exe
#   all      (default) test and package
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
WIN=$ROOT/tools/windows
BUILD_WIN=${K6_WIN_BUILD_DIR:-$ROOT/build-win}
what=${1:-all}

step() { echo "k6 windows: $*"; }
failed() { echo "k6 windows: step '$1' failed${2:+: $2}" >&2; exit 1; }

case "$what" in
  all | build | test | package) ;;
  *) echo "usage: ./k6 windows [all|build|test|package]" >&2; exit 2 ;;
esac

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump cmake ninja makensis Xvfb; do
  command -v "$tool" >/dev/null || failed tools "$tool is missing"
done
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || failed tools "wine64 is missing"

step "qt: Qt 6.4.2 for Windows (built once into the cache)"
QT_DIR=$("$WIN/build_qt.sh" | tail -n 1) || failed qt
step "libpq: libpq 15 for Windows, for k6_sync (built once into the cache)"
PQ_DIR=$("$WIN/build_libpq.sh" | tail -n 1) || failed libpq
step "googletest: GoogleTest for Windows (built once into the cache)"
GTEST_DIR=$("$WIN/build_gtest.sh" | tail -n 1) || failed googletest

mkdir -p "$BUILD_WIN"
# shellcheck source=tools/windows/wine_env.sh
. "$WIN/wine_env.sh"
step "wine: private prefix $WINEPREFIX"
k6_wine_prefix "$QT_DIR" "$PQ_DIR/bin" || failed wine "the prefix could not be made"

step "configure: $BUILD_WIN"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Qt's toolchain file adds the Qt prefix and the build machine's Qt tools, and chains ours.
# Optimised as the Linux build, without debugging information: mingw's linker spends most of
# its time on it, and nobody debugs these executables here.
cmake -S "$ROOT" -B "$BUILD_WIN" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$QT_DIR/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DGTest_DIR="$GTEST_DIR/lib/cmake/GTest" -DK6_LIBPQ_DIR="$PQ_DIR" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$BUILD_WIN/wine-run" \
  -DK6_BUILD_BENCH=OFF "${launcher[@]}" >"$BUILD_WIN/configure.log" 2>&1 \
  || { tail -n 30 "$BUILD_WIN/configure.log" >&2; failed configure "see $BUILD_WIN/configure.log"; }

step "build: programs, simulator and tests"
cmake --build "$BUILD_WIN" -j "${K6_JOBS:-$(nproc)}" || failed build

# The build ran Windows programs without a display; the Wine session that did is ended, so
# that the tests' session starts on their display.
k6_wine_stop

step "deploy: the DLLs and Qt plugins the programs import, beside them"
"$WIN/deploy.sh" --dlls "$PQ_DIR/bin" "$QT_DIR" "$BUILD_WIN/bin" "$BUILD_WIN"/bin/*.exe >"$BUILD_WIN/deployed.txt" \
  || failed deploy
step "deploy: $(wc -l <"$BUILD_WIN/deployed.txt") files"

run_tests() {
  step "test: every test under Wine on a private Xvfb"
  # The tests that cannot mean anything under Wine carry the label not_under_wine, with a
  # label for the reason, where their test program is declared (k6_not_under_wine in the
  # tests' CMake files, which say why); the Linux run has them all.
  ctest --test-dir "$BUILD_WIN" -N -L not_under_wine | sed -n 's/^ *Test *#[0-9]*: /k6 windows: not run under Wine: /p'
  # Wine puts what Windows programs move to the recycle bin into the freedesktop trash of
  # XDG_DATA_HOME: a private one, never the account's own.
  mkdir -p "$BUILD_WIN/unix-data"
  # The plant database's tests reach a private cluster on the Linux side over TCP, with a
  # password from a password file, as a Windows line reaches its plant's server.
  step "test: a private PostgreSQL on a loopback port for k6_sync's tests"
  local pgdir
  pgdir=$(mktemp -d /tmp/k6pgwin.XXXXXX)
  k6_plant_cluster_start "$pgdir" || { rm -rf "$pgdir"; failed test "the private PostgreSQL did not start"; }
  export K6_TEST_PG="host=127.0.0.1 port=$K6_PG_PORT dbname=postgres user=$K6_PG_SUPERUSER passfile=Z:$K6_PG_PASSFILE"
  export K6_TEST_PG_PASSWORD=$K6_PG_PASSWORD
  export K6_TEST_PG_LOG
  K6_TEST_PG_LOG=Z:$K6_PG_DIR/pg/server.log
  k6_wine_keep
  local rc=0
  XDG_DATA_HOME=$BUILD_WIN/unix-data k6_with_xvfb session_then_ctest || rc=1
  k6_plant_cluster_remove
  unset K6_TEST_PG K6_TEST_PG_PASSWORD K6_TEST_PG_LOG
  return $rc
}

# The first programs of a Wine session start its services (the desktop, the device and plug
# and play services); the first test programs, started two at once, have twice hung at their
# exit while doing so. One program alone starts the session, then the tests run.
session_then_ctest() {
  timeout 120 "$BUILD_WIN/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
  ctest --test-dir "$BUILD_WIN" --output-on-failure -j "${K6_JOBS:-$(nproc)}" --timeout 900 \
    -LE not_under_wine
}

run_e2e() {
  step "e2e: K6_Server.exe under Wine with the Linux k6_unit_sim"
  local sim=${K6_BUILD_DIR:-$ROOT/build}/bin/k6_unit_sim
  # The Linux simulator, and the Linux K6_cmd_proc that reads the Windows task file back, as
  # this tree builds them (a build folder left from an older tree would compare old with new).
  step "e2e: building the Linux simulator and K6_cmd_proc"
  K6_SETUP_DONE=1 "$ROOT/k6" build >/dev/null \
    || failed e2e "the Linux build"
  XDG_DATA_HOME=$BUILD_WIN/unix-data "$WIN/e2e_windows.sh" "$BUILD_WIN" "$sim" "$ROOT/demo-out"
}

make_installer() {
  step "package: NSIS installer"
  "$WIN/make_installer.sh" "$QT_DIR" "$BUILD_WIN" || failed package
}

rc=0
case "$what" in
  build) ;;
  test) run_tests || rc=1; run_e2e || rc=1 ;;
  package) make_installer ;;
  all) run_tests || rc=1; run_e2e || rc=1; make_installer ;;
esac
k6_wine_stop
[ $rc = 0 ] || failed test
step done
