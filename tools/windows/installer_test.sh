#!/usr/bin/env bash
# The installer under Wine, as a technician uses it: built from this build, installed silently
# into a folder of its own, the installed programs started from there alone (no build folder on
# the DLL search path), then uninstalled; the operator's data under %APPDATA% must stay.
# installer_test.sh QT_DIR BUILD_WIN
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
QT=$1 BUILD_WIN=$2
# shellcheck source=tools/windows/wine_env.sh
. "$ROOT/tools/windows/wine_env.sh"
unset WINEPATH
k6_wine_make_prefix || { echo "FAILED: the Wine prefix"; exit 1; }
failures=0
check() { # description command...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

installer=$("$ROOT/tools/windows/make_installer.sh" "$QT" "$BUILD_WIN" | tail -n 1)
check "installer built" test -s "$installer"

# The installer's own choice of folder, under Program Files.
target='C:\Program Files\ORVEL\K6'
dir=$(unix_of "$target")
[ -n "$dir" ] || { echo "FAILED: winepath"; exit 1; }
rm -rf "$dir"
wine_ "$installer" /S >/dev/null 2>&1 || true
check "installed programs" test -f "$dir/K6_Server.exe" -a -f "$dir/K6_cmd_proc.exe" \
  -a -f "$dir/Spaceguard.exe" -a -f "$dir/K6_help_open.exe"
check "help.pdf installed" test -s "$dir/help.pdf"
check "k6_sync.exe and libpq.dll installed beside K6_Server.exe" test -f "$dir/k6_sync.exe" -a -f "$dir/libpq.dll"
check "Qt and runtime DLLs installed" test -f "$dir/Qt6Core.dll" -a -f "$dir/Qt6Widgets.dll" \
  -a -f "$dir/libstdc++-6.dll" -a -f "$dir/libwinpthread-1.dll"
check "platform plugin installed" test -f "$dir/platforms/qwindows.dll"
check "no test programs or simulator installed" \
  test -z "$(find "$dir" -iname '*_tests.exe' -o -iname 'k6_unit_sim.exe')"
check "uninstaller installed" test -f "$dir/Uninstall.exe"
menu=$(unix_of 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\K6')
check "Start-menu entry for K6_Server" test -f "$menu/K6_Server.lnk"
check "Start-menu entry for Spaceguard" test -f "$menu/Spaceguard.lnk"
check "uninstall entry in the registry" \
  sh -c "'$K6_WINE' reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\K6' /v DisplayName 2>/dev/null | grep -q K6"

# The installed export program runs from its folder alone: every DLL it needs was installed.
# Without a request file it has nothing to do and ends at once.
appdata=$(unix_of 'C:\users\'"$(whoami)"'\AppData\Roaming')
installed_runs() {
  (cd "$dir" && unset QT_QPA_PLATFORM && timeout 120 "$K6_WINE" "$target\\K6_cmd_proc.exe") \
    >/dev/null 2>&1
}
check "the installed K6_cmd_proc.exe starts and ends" installed_runs
# The installed k6_sync.exe, with libpq, runs from there alone too.
installed_sync() {
  (cd "$dir" && timeout 120 "$K6_WINE" "$target\k6_sync.exe" --help) 2>/dev/null | grep -q -- --once
}
check "the installed k6_sync.exe starts and answers" installed_sync

# Data of the operator's, which the uninstaller must not touch.
mkdir -p "$appdata/ORVEL/TM35K6/Setting"
printf 'keep' >"$appdata/ORVEL/TM35K6/Setting/installer_test.bin"

wine_ "$dir/Uninstall.exe" /S >/dev/null 2>&1 || true
# The uninstaller copies itself away and goes on from there.
check "uninstalled: the program folder is gone" poll 60 test ! -e "$dir"
check "Start-menu entries removed" poll 20 test ! -e "$menu"
check "uninstall entry removed" \
  sh -c "! '$K6_WINE' reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\K6' >/dev/null 2>&1"
check "the operator's data stays" test "$(cat "$appdata/ORVEL/TM35K6/Setting/installer_test.bin")" = keep
rm -f "$appdata/ORVEL/TM35K6/Setting/installer_test.bin"
[ $failures = 0 ] || { echo "$failures checks failed"; exit 1; }
echo "installer test passed"
