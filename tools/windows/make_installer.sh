#!/usr/bin/env bash
# make_installer.sh QT_DIR BUILD_WIN: the NSIS installer BUILD_WIN/K6-<version>-setup.exe with
# the four programs, k6_sync (where libpq for Windows was built), help.pdf, and the DLLs and Qt plugins that the programs import (deploy.sh).
# The installer appears under its name only when makensis has finished it. Prints its path.
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
QT=$1 BUILD_WIN=$2
fail() { echo "k6 windows: installer: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_WIN/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $BUILD_WIN/CMakeCache.txt"
work=$BUILD_WIN/installer
stage=$work/stage
rm -rf "$work"
mkdir -p "$stage"
# k6_sync feeds a plant database; it is built wherever libpq for Windows is (K6_LIBPQ_DIR).
libpq=$(sed -n 's/^K6_LIBPQ_DIR:PATH=//p' "$BUILD_WIN/CMakeCache.txt")
programs=(K6_Server K6_cmd_proc Spaceguard K6_help_open)
dlls=()
if [ -n "$libpq" ]; then
  programs+=(k6_sync)
  dlls=(--dlls "$libpq/bin")
fi
for program in "${programs[@]}"; do
  [ -f "$BUILD_WIN/bin/$program.exe" ] || fail "$program.exe was not built"
  x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$BUILD_WIN/bin/$program.exe"
done
[ -f "$BUILD_WIN/bin/help.pdf" ] || fail "help.pdf was not built"
cp "$BUILD_WIN/bin/help.pdf" "$stage/"
"$ROOT/tools/windows/deploy.sh" "${dlls[@]}" "$QT" "$stage" "$stage"/*.exe >"$work/deployed.txt" \
  || fail "the DLLs could not be gathered"

# What is installed and what the uninstaller removes: exactly the staged files.
winrel() { printf '%s' "${1//\//\\}"; }
{
  (cd "$stage" && find . -type f | sed 's|^\./||' | sort) | while read -r rel; do
    dir=$(dirname "$rel")
    if [ "$dir" = . ]; then echo "SetOutPath \"\$INSTDIR\""; else echo "SetOutPath \"\$INSTDIR\\$(winrel "$dir")\""; fi
    echo "File \"$stage/$rel\""
  done
} >"$work/files.nsh"
{
  (cd "$stage" && find . -type f | sed 's|^\./||' | sort) | while read -r rel; do
    echo "Delete \"\$INSTDIR\\$(winrel "$rel")\""
  done
  (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while read -r rel; do
    echo "RMDir \"\$INSTDIR\\$(winrel "$rel")\""
  done
} >"$work/uninstall.nsh"

out=$BUILD_WIN/K6-$version-setup.exe
part=$work/K6-$version-setup.exe.part
makensis -V2 -DVERSION="$version" -DOUTFILE="$part" -DLISTS="$work" \
  "$ROOT/packaging/windows/k6.nsi" >"$work/makensis.log" 2>&1 \
  || { cat "$work/makensis.log" >&2; fail "makensis failed"; }
mv -f "$part" "$out"
echo "$out"
