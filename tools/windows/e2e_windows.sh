#!/usr/bin/env bash
# End to end under Wine: K6_Server.exe on a private Xvfb with the Linux k6_unit_sim connecting
# over loopback; a job registered, a run started and ended through the window, the run's task
# file checked byte by byte and read back by the Linux export program; K6_cmd_proc.exe exports
# the run and prints it to PDF; K6_help_open.exe asks the shell to open help.pdf. The line has a
# plant database (a private PostgreSQL on Linux, over TCP): K6_Server.exe starts k6_sync.exe,
# the database is stopped with the run's pictures in flight and started again, and the run, its
# station counts, its pictures, its log and the line's live state are read back with psql
# (e2e_plant.sh). Screenshots
# into OUT/windows-*.png.   e2e_windows.sh BUILD_WIN SIM OUT
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
BUILD_WIN=$1 SIM=$2 OUT=$3
BIN=$BUILD_WIN/bin
LINUX_BIN=$(dirname "$SIM")
# shellcheck source=tools/windows/wine_env.sh
. "$ROOT/tools/windows/wine_env.sh"
unset WINEPATH
mkdir -p "$OUT"
LOG=$OUT/windows-e2e
rm -rf "$LOG"
mkdir -p "$LOG"
failures=0
say() { echo "e2e: $*"; }
check() { if "${@:2}"; then say "ok: $1"; else say "FAILED: $1"; failures=$((failures + 1)); fi; }
win_of() { "$K6_WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

for p in K6_Server K6_cmd_proc K6_help_open k6_platform_probe k6_sync; do
  [ -f "$BIN/$p.exe" ] || { say "FAILED: $p.exe was not built"; exit 1; }
done
[ -x "$SIM" ] || { say "FAILED: no Linux simulator at $SIM"; exit 1; }

pids=()
cleanup() {
  if declare -F plant_cleanup >/dev/null; then plant_cleanup; fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

k6_wine_make_prefix || { say "FAILED: the Wine prefix"; exit 1; }
# The operator's data: the prefix's own %APPDATA%, emptied of an earlier run's.
appdata=$(unix_of 'C:\users\'"$(whoami)"'\AppData\Roaming')
docs=$(unix_of 'C:\users\'"$(whoami)"'\Documents')
[ -n "$appdata" ] && [ -n "$docs" ] || { say "FAILED: the prefix's folders"; exit 1; }
case "$(readlink -f "$docs")" in
  "$(readlink -f "$WINEPREFIX")"/*) ;;
  *) say "FAILED: Documents lies outside the prefix: $docs"; exit 1 ;;
esac
DATA=$appdata/ORVEL/TM35K6
rm -rf "$appdata/ORVEL" "$docs/作業記録"
mkdir -p "$DATA/Setting"
# The job's stations: 1-24.
{ printf '\xff\xfe'; printf 'A%s%s' "$(printf '1%.0s' $(seq 24))" "$(printf '0%.0s' $(seq 72))" |
  iconv -f ASCII -t UTF-16LE; } >"$DATA/Setting/koma_wari_setting.txt"

# shellcheck source=tools/windows/e2e_plant.sh
. "$ROOT/tools/windows/e2e_plant.sh"
[ -x "$LINUX_BIN/k6_sync" ] || { say "FAILED: no Linux k6_sync at $LINUX_BIN"; exit 1; }
check "a plant database for the line (private PostgreSQL over TCP, password in pgpass.conf)" plant_setup
plant_hold_pictures

# A private display and a free loopback port.
k6_xvfb_start || { say "FAILED: Xvfb did not start"; exit 1; }
pids+=("$K6_XVFB_PID")
# A Wine session of its own on this display (an earlier one may have had another display).
"$(dirname "$K6_WINE")/wineserver" -k 2>/dev/null || true
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
shot() { import -window root "$OUT/windows-$1.png"; say "screenshot $OUT/windows-$1.png"; }

"$SIM" --server "127.0.0.1:$port" --stations 1-24 --source-net 127.0.0 --rate 4 --ng-rate 0.05 \
  --verbose >"$LOG/sim.log" 2>&1 &
pids+=($!)
# The program keeps its controls' places in the map, which the clicks below go by.
export K6_CONTROL_MAP=$LOG/controls.txt
(cd "$BIN" && exec "$K6_WINE" K6_Server.exe --sensor-net 127.0.0 --port "$port" \
  --metrics 1050,1920,23 --control-map "$(win_of "$LOG")\\controls.txt") >"$LOG/server.log" 2>&1 &
server=$!
pids+=("$server")

greeted() { [ "$(grep -c -- '<- PG' "$LOG/sim.log" || true)" -ge 24 ]; }
check "all 24 units greeted by K6_Server.exe" k6_poll 120 greeted
wid=
window() { k6_server_window && k6_control_shown 1180 && wid=$K6_WINDOW; } # the live view
check "the main window is shown" k6_poll 60 window
check "K6_Server.exe started k6_sync.exe, which logged in to the plant database" k6_poll 60 plant_sync_connected
# The tiles of the connected units drawn: the screen has stopped changing.
k6_settled_shot "$OUT/windows-operation.png"
say "screenshot $OUT/windows-operation.png"
# The units send sheets while they inspect: at least this many lines in the simulator's log.
sheets_sent() { [ "$(grep -c -- '-> sheet' "$LOG/sim.log" || true)" -ge "$1" ]; }

# Wine without a window manager activates a window that is clicked while another of its
# windows (the message box just answered) has the focus: each click gives it back first.
export K6_FOCUS_FIRST=1
# The run's task file, and whether it holds the start mark (U+0004) or the end mark (U+0005).
run_task() { find "$DATA/Task" -name '*.txt' -newer "$since" 2>/dev/null | grep -v Corporation | head -n 1; }
task_has() { local t; t=$(run_task); [ -n "$t" ] && iconv -f UTF-16LE -t UTF-8 "$t" 2>/dev/null | grep -q "$1"; }
# Clicks the run button until the mark shows in the task file (at most twice).
run_button() { # mark
  local n
  for n in 1 2; do
    k6_click 1210 || true # 検査開始 / 検査終了
    k6_poll 15 task_has "$1" && return 0
  done
  return 1
}
# A page button, then one of the page's own controls shown.
page() { k6_click "$1" && k6_poll 15 k6_control_shown "$2"; }
latest=$DATA/Task/sagyo_info_latest.log
# 登録しますか？ はい, until the job is written.
registered() { xdotool key Return; [ -e "$latest" ]; }
if [ -n "$wid" ]; then
  check "作業登録 shows the work page" page 1188 1196 # its 顧客名 field
  k6_type_into 1196 "ORVEL Printing" 40 || true # 顧客名
  k6_type_into 1203 "W-2027" 40 || true # 受注番号
  k6_type_into 1204 "Catalog" 40 || true # 品名
  k6_type_into 1205 "Tanaka" 40 || true # 担当者
  k6_type_into 1206 "3000" 40 || true # 部数
  k6_settled_shot "$OUT/windows-work.png"
  say "screenshot $OUT/windows-work.png"
  since=$(mktemp)
  k6_click 1208 || true # 作成する
  check "作成する registered the job" k6_poll 20 registered
  k6_poll 15 k6_control_shown 1210 || true # back on the operation page
  check "検査開始 started the run" run_button $'\x04'
  # Sheets arrive and are counted: every unit sends some during the run.
  before=$(grep -c -- '-> sheet' "$LOG/sim.log" || true)
  k6_poll 60 sheets_sent $((before + 240)) || say "few sheets sent during the run"
  check "the line's live state arrives: the run's customer, its 24 stations counting" \
    k6_poll 60 plant_live_is "ORVEL Printing|24|counting"
  live_event=$(plant_live_event || true)
  shot run
  check "検査終了 ended the run" run_button $'\x05'
  check "k6_sync.exe is sending the run's pictures (held by a lock)" k6_poll 60 plant_sync_waits
  check "the plant database stopped in the middle of the backlog and started again" plant_restart
  check "after the restart the live state arrives anew: the run has ended" \
    k6_poll 60 plant_live_after_run "${live_event:-0}"
  check "履歴 shows the history page" page 1131 1227 # its table
  k6_settled_shot "$OUT/windows-history.png"
  say "screenshot $OUT/windows-history.png"
  task=$(run_task)
  rm -f "$since"
fi
check "the run's task file was written under %APPDATA%\\ORVEL\\TM35K6\\Task" test -n "${task:-}"

# The task file: UTF-16LE with a byte-order mark, every field ended by U+0003, no line breaks,
# the customer and order in the name, as the Linux build writes it.
task_format() {
  local f=$1
  [ "$(head -c 2 "$f" | od -An -tx1 | tr -d ' ')" = fffe ] || return 1
  [ $(($(stat -c %s "$f") % 2)) = 0 ] || return 1
  tail -c +3 "$f" | iconv -f UTF-16LE -t UTF-8 >"$LOG/task.utf8" || return 1
  ! grep -q $'\r' "$LOG/task.utf8" && [ "$(tail -c 1 "$LOG/task.utf8" | od -An -tx1 | tr -d ' ')" = 03 ] \
    && grep -q 'ORVEL Printing' "$LOG/task.utf8" \
    && [[ $(basename "$f") =~ ^[0-9]{8}_[0-9]{6}_ORVEL\ Printing_W-2027\.txt$ ]]
}
if [ -n "${task:-}" ]; then
  cp "$task" "$OUT/windows-task.txt"
  check "task file format (UTF-16LE, BOM, U+0003 fields, name)" task_format "$task"
fi

# Out of K6_Server: Escape asks 終了しますか？, Return answers it.
[ -n "$wid" ] && { k6_operator_exit "$server" 20 || true; }
check "K6_Server.exe ended" k6_poll 30 sh -c "! kill -0 $server 2>/dev/null"
# k6_sync.exe goes on after it: the whole run arrives, nothing missing and nothing twice.
[ -n "${task:-}" ] && plant_verify "$task"

# K6_cmd_proc.exe: the run's work record printed to PDF (its --pdf stands in for the print
# dialog), then the Linux K6_cmd_proc prints the same task file: the same file read the same
# way on both systems gives the same text.
# A request file as the history page writes it: UTF-8 with a byte-order mark, every field
# ended by U+0003.
request() { # file fields...
  local file=$1
  shift
  { printf '\xef\xbb\xbf'; printf '%s\x03' "$@"; } >"$file"
}
today=$(date +%Y%m%d)
if [ -n "${task:-}" ]; then
  wtask=$(win_of "$task")
  request "$DATA/Setting/cmd.txt" CMD4 "$today" 000000 "$today" 235959 0 "$wtask"
  rm -f "$OUT/windows-work_record.pdf"
  (cd "$BIN" && WINEQT_QPA_PLATFORM=windows timeout 180 "$K6_WINE" K6_cmd_proc.exe \
    --pdf "$(win_of "$OUT")\\windows-work_record.pdf" --dpi 150) >"$LOG/cmd_proc_print.log" 2>&1 || true
  check "K6_cmd_proc.exe printed the run to PDF" test -s "$OUT/windows-work_record.pdf"
  check "the request file is gone when the job is done" test ! -e "$DATA/Setting/cmd.txt"
  if [ -s "$OUT/windows-work_record.pdf" ]; then
    pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$OUT/windows-work_record.pdf" "$OUT/windows-work_record"
    say "screenshot $OUT/windows-work_record.png"
    pdftotext -layout "$OUT/windows-work_record.pdf" "$LOG/windows.txt"
  fi
  if [ -x "$LINUX_BIN/K6_cmd_proc" ]; then
    lhome=$LOG/linux-home
    mkdir -p "$lhome/data/ORVEL/TM35K6/Setting" "$lhome/data/ORVEL/TM35K6/Task"
    cp "$task" "$lhome/data/ORVEL/TM35K6/Task/"
    # The run's NG pictures too: the record lists them.
    [ -d "$DATA/Image" ] && cp -r "$DATA/Image" "$lhome/data/ORVEL/TM35K6/"
    ltask=$lhome/data/ORVEL/TM35K6/Task/$(basename "$task")
    request "$lhome/data/ORVEL/TM35K6/Setting/cmd.txt" CMD4 "$today" 000000 "$today" 235959 0 "$ltask"
    HOME=$lhome XDG_DATA_HOME=$lhome/data QT_QPA_PLATFORM=offscreen timeout 120 \
      "$LINUX_BIN/K6_cmd_proc" --pdf "$LOG/linux.pdf" --dpi 150 >"$LOG/linux_print.log" 2>&1 || true
    [ -s "$LOG/linux.pdf" ] && pdftotext -layout "$LOG/linux.pdf" "$LOG/linux.txt"
    # The same words and figures; the fonts of the two systems space the columns differently.
    same_text() { cmp -s <(tr -s ' ' <"$LOG/windows.txt") <(tr -s ' ' <"$LOG/linux.txt"); }
    check "the Linux K6_cmd_proc reads the Windows task file the same way" same_text
  fi

  # The run's records exported into 作業記録 in the user's documents (CMD2 for the day); the
  # history page makes that folder when it hands the request over.
  mkdir -p "$docs/作業記録"
  request "$DATA/Setting/cmd.txt" CMD2 "$today" 000000 "$today" 235959 -1 ""
  (cd "$BIN" && WINEQT_QPA_PLATFORM=windows timeout 180 "$K6_WINE" K6_cmd_proc.exe) \
    >"$LOG/cmd_proc_export.log" 2>&1 &
  exporter=$!
  pids+=("$exporter")
  check "K6_cmd_proc.exe exported the run into Documents\\作業記録" \
    k6_poll 120 sh -c "[ ! -e '$DATA/Setting/cmd.txt' ] && [ -n \"\$(find '$docs/作業記録' -mindepth 1 -maxdepth 1 -type d 2>/dev/null)\" ]"
  shot export
  kill "$exporter" 2>/dev/null || true
  wine_ taskkill /f /im K6_cmd_proc.exe >/dev/null 2>&1 || true
  find "$docs/作業記録" -maxdepth 2 >"$LOG/exported.txt" 2>/dev/null || true
fi

# K6_help_open.exe asks the shell to open help.pdf beside it: the probe stands in for the PDF
# viewer, registered for .pdf in the private prefix (in the machine's classes: Wine's merged
# view of the classes leaves the user's out).
probe_out=$LOG/help_opened.txt
rm -f "$probe_out"
wprobe=$(win_of "$BIN/k6_platform_probe.exe")
wine_ reg add 'HKLM\Software\Classes\.pdf' /ve /d K6Probe.Pdf /f >/dev/null 2>&1
wine_ reg add 'HKLM\Software\Classes\K6Probe.Pdf\shell\open\command' /ve \
  /d "\"$wprobe\" \"%1\"" /f >/dev/null 2>&1
(cd "$BIN" && K6_PROBE_OUT=$(win_of "$LOG")\\help_opened.txt WINEQT_QPA_PLATFORM=windows \
  timeout 120 "$K6_WINE" K6_help_open.exe) >"$LOG/help_open.log" 2>&1 &
helper=$!
pids+=("$helper")
check "K6_help_open.exe had the shell open help.pdf" k6_poll 90 test -s "$probe_out"
[ -s "$probe_out" ] && check "the document opened is the help.pdf beside the programs" \
  grep -qi "arg=.*\\\\help.pdf" "$probe_out"
shot help
kill "$helper" 2>/dev/null || true
wine_ reg delete 'HKLM\Software\Classes\.pdf' /f >/dev/null 2>&1 || true
wine_ reg delete 'HKLM\Software\Classes\K6Probe.Pdf' /f >/dev/null 2>&1 || true

cleanup
"$(dirname "$K6_WINE")/wineserver" -k 2>/dev/null || true
[ $failures = 0 ] || { say "$failures checks failed"; exit 1; }
say "passed"
