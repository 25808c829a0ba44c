#!/usr/bin/env bash
# check_binaries.sh BIN: the operator's programs are Windows GUI executables (no console window
# beside them), the simulator and the tools console programs, and every executable carries the
# manifest that makes it long-path aware.
set -euo pipefail
BIN=$1
failures=0
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | awk '/^Subsystem/ { print $2 + 0 }'; }
expect() { # file subsystem
  local got
  got=$(subsystem "$1")
  if [ "$got" = "$2" ]; then echo "ok: $(basename "$1") subsystem $got"; else
    echo "FAILED: $(basename "$1") subsystem ${got:-?}, expected $2"; failures=$((failures + 1)); fi
}
for p in K6_Server K6_cmd_proc Spaceguard K6_help_open; do
  expect "$BIN/$p.exe" 2 # IMAGE_SUBSYSTEM_WINDOWS_GUI
done
expect "$BIN/k6_unit_sim.exe" 3 # IMAGE_SUBSYSTEM_WINDOWS_CUI
for exe in "$BIN"/*.exe; do
  # The manifest resource, in the clear inside the executable.
  if ! grep -q 'longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true' "$exe"; then
    echo "FAILED: $(basename "$exe") has no long-path-aware manifest"
    failures=$((failures + 1))
  fi
done
[ $failures = 0 ] && echo "all executables carry the long-path-aware manifest"
exit $((failures > 0))
