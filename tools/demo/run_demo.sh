#!/usr/bin/env bash
# Runs K6_Server with simulated units for stations 1-24 on loopback. With a display it runs
# until the operator ends the program; without one it runs under a private Xvfb, saves
# screenshots to demo-out/ and ends by itself. Data live in demo-data/, never in the user's
# own data root.
set -euo pipefail
BIN=$1
shift || true
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DATA=${K6_DEMO_DATA:-$ROOT/demo-data}
OUT=$ROOT/demo-out
PORT=${K6_DEMO_PORT:-3000}
LOG=$OUT/sim.log
mkdir -p "$DATA/ORVEL/TM35K6/Setting" "$OUT"
export XDG_DATA_HOME=$DATA

# The job: stations 1-24, unless a selection is already there.
SEL=$DATA/ORVEL/TM35K6/Setting/koma_wari_setting.txt
if [ ! -f "$SEL" ]; then
  { printf '\xff\xfe'; printf 'A%s%s' "$(printf '1%.0s' $(seq 24))" "$(printf '0%.0s' $(seq 72))" | iconv -f ASCII -t UTF-16LE; } > "$SEL"
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
  read -r -t 10 dnum <&3
  export DISPLAY=:$dnum
  xvfb_pid=$(pgrep -n -f "Xvfb -displayfd") && pids+=("$xvfb_pid")
fi

"$BIN/k6_unit_sim" --server "127.0.0.1:$PORT" --stations 1-24 --source-net 127.0.0 \
  --rate 4 --ng-rate 0.05 --verbose >"$LOG" 2>&1 &
pids+=($!)
# Headless, the metrics are those of a 1920 x 1080 desktop with a taskbar (c = 24), so the
# page buttons lie where the clicks below expect them.
metrics=()
[ $headless = 1 ] && metrics=(--metrics 1050,1920,23)
"$BIN/K6_Server" --sensor-net 127.0.0 --port "$PORT" "${metrics[@]}" &
server=$!
pids+=("$server")

if [ $headless = 0 ]; then
  wait "$server" || true
  exit 0
fi

# Headless: wait until every unit has been greeted, then take the picture and end.
for _ in $(seq 150); do
  n=$(grep -c -- '<- PG' "$LOG" || true)
  [ "$n" -ge 24 ] && break
  sleep 0.2
done
echo "demo: $(grep -c -- '<- PG' "$LOG" || true) of 24 stations connected"
sleep 1
wid=$(xdotool search --name '^K6_Server$' | head -n 1 || true)
# One screenshot per page. With c = 24 the page buttons are 260 x 52 at x 10 and
# y 65 (操作画面), 117 (作業登録), 169 (設定), 221 (履歴); click their middles.
page() { # name y
  if [ -n "$wid" ]; then
    xdotool mousemove --window "$wid" 140 $(($2 + 26)) click 1
    sleep 1.5
  fi
  import -window root "$OUT/$1.png"
  echo "demo: screenshot saved to $OUT/$1.png"
}
import -window root "$OUT/operation.png"
echo "demo: screenshot saved to $OUT/operation.png"
page settings 169
page history 221
page work 117

# The tour of a job: register it on the work page, start a run, let the units send sheets
# for a while, end the run. Positions for c = 24 (b = 50, the work page at x0 = 322).
click() { [ -n "$wid" ] && xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }
field() { # y text
  click 600 "$1"
  xdotool key ctrl+a BackSpace
  xdotool type --delay 30 "$2"
}
# The history tour: a second run (the operator is asked again after each run), then the
# history page with both runs, the second run selected (its NG pictures in the strip) and its
# details view. Table rows for c = 24: the table starts at x 322, y 94; row n (1-based) is
# drawn 26 pixels apart below the heading.
history_tour() {
  page work-again 117
  field 503 "Suzuki"
  click 447 718 # 作成する
  sleep 0.5
  xdotool key Return # 登録しますか？ はい
  sleep 1.5
  click 140 351 # 検査開始
  sleep 4
  click 140 351 # 検査終了
  sleep 2.5
  page history-runs 221
  xdotool mousemove --window "$wid" 450 $((94 + 2 * 26 + 6 + 12)) click 1
  sleep 1.5
  import -window root "$OUT/history-selected.png"
  echo "demo: screenshot saved to $OUT/history-selected.png"
  xdotool mousemove --window "$wid" 450 $((94 + 2 * 26 + 6 + 12)) click --repeat 2 --delay 80 1
  sleep 1.5
  import -window root "$OUT/history-details.png"
  echo "demo: screenshot saved to $OUT/history-details.png"
  rm -f "$OUT/work-again.png"
}
if [ -n "$wid" ]; then
  field 248 "ORVEL Printing"
  field 333 "A-1234"
  field 418 "Catalog 2027"
  field 503 "Sato"
  field 588 "5000"
  sleep 0.5
  import -window root "$OUT/work.png"
  echo "demo: screenshot saved to $OUT/work.png"
  click 447 718 # 作成する
  sleep 0.5
  xdotool key Return # 登録しますか？ はい
  sleep 1.5
  since=$(mktemp) # files of this run are newer than this
  click 140 351 # 検査開始
  sleep 6
  import -window root "$OUT/run.png"
  echo "demo: screenshot saved to $OUT/run.png"
  click 140 351 # 検査終了
  sleep 2.5
  task=$(find "$DATA/ORVEL/TM35K6/Task" -name '*.txt' -newer "$since" | head -n 1)
  ng=$(find "$DATA/ORVEL/TM35K6/Image" -name 'error_*.jpg' -newer "$since" | wc -l)
  rm -f "$since"
  echo "demo: task file ${task:-none}; $ng NG pictures saved during the run"
  history_tour
fi
# The operation history of the session: the history page with 操作履歴 chosen in the kind
# list (x 10, y 299, 260 x 26 for c = 24), and the day's operation log it lists.
if [ -n "$wid" ]; then
  click 140 247 # 履歴
  sleep 1.5
  click 140 312 # the kind list
  xdotool key Down Return
  sleep 1.5
  import -window root "$OUT/operation_history.png"
  echo "demo: screenshot saved to $OUT/operation_history.png"
  oplog=$(find "$DATA/ORVEL/TM35K6/Log/Master" -name 'master_log_*.txt' | sort | tail -n 1)
  entries=$([ -n "$oplog" ] && iconv -f UTF-16LE -t UTF-8 "$oplog" | grep -c $'\t' || true)
  echo "demo: operation log ${oplog:-none}, ${entries:-0} entries"
fi
wid=$(xdotool search --name '^K6_Server$' | head -n 1 || true)
if [ -n "$wid" ]; then
  xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key Escape
  for _ in $(seq 30); do
    kill -0 "$server" 2>/dev/null || break
    xdotool key Return
    sleep 0.3
  done
fi
wait "$server" 2>/dev/null || true
echo "demo: K6_Server ended"

# Spaceguard over the demo data: its window, then 閉じる by Escape; nothing is deleted.
if [ -x "$BIN/Spaceguard" ]; then
  "$BIN/Spaceguard" &
  guard=$!
  pids+=("$guard")
  gwid=
  for _ in $(seq 50); do
    gwid=$(xdotool search --onlyvisible --pid "$guard" --name '^Spaceguard$' 2>/dev/null | head -n 1 || true)
    [ -n "$gwid" ] && break
    sleep 0.2
  done
  if [ -n "$gwid" ]; then
    sleep 0.5
    import -window root "$OUT/spaceguard.png"
    echo "demo: screenshot saved to $OUT/spaceguard.png"
    xdotool windowfocus "$gwid" 2>/dev/null || true
    xdotool key Escape
  fi
  for _ in $(seq 25); do
    kill -0 "$guard" 2>/dev/null || break
    sleep 0.2
  done
  kill "$guard" 2>/dev/null || true
  wait "$guard" 2>/dev/null || true
  echo "demo: Spaceguard ended"
fi

# ---- Printing: the run's work record and the history list, printed by K6_cmd_proc into PDFs
# (its --pdf option stands in for the print dialog); the first page of each saved as PNG.
demo_print() {
  local setting=$DATA/ORVEL/TM35K6/Setting etx=$'\x03' bom=$'\xef\xbb\xbf'
  local today
  today=$(date +%Y%m%d)
  print_request() { # kind text pdf
    printf '%sCMD%s%s%s%s000000%s%s%s235959%s0%s%s%s' "$bom" "$1" "$etx" "$today" "$etx" "$etx" \
      "$today" "$etx" "$etx" "$etx" "$2" "$etx" > "$setting/cmd.txt"
    QT_QPA_PLATFORM=offscreen "$BIN/K6_cmd_proc" --pdf "$3" --dpi 300 || true
    if [ -s "$3" ]; then
      echo "demo: printed to $3"
      if command -v pdftoppm >/dev/null; then
        pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$3" "${3%.pdf}"
        echo "demo: first page saved to ${3%.pdf}.png"
      fi
    else
      echo "demo: nothing printed to $3"
    fi
  }
  if [ -n "${task:-}" ]; then
    print_request 4 "$task" "$OUT/work_record.pdf"
  fi
  # The list as the history page hands it over: one line per run of the day, CR LF each.
  {
    printf '%s' "$bom"
    find "$DATA/ORVEL/TM35K6/Task" -name '*_*_*_*.txt' -printf '%f\n' 2>/dev/null | sort |
      while IFS=_ read -r d t rest; do
        printf '%s/%s/%s %s:%s:%s  %s\r\n' "${d:0:4}" "${d:4:2}" "${d:6:2}" "${t:0:2}" "${t:2:2}" \
          "${t:4:2}" "${rest%.txt}"
      done
  } > "$setting/cmd_rireki_list.txt"
  print_request 5 "" "$OUT/history_list.pdf"
}
demo_print

# ---- Export tour: the run's NG picture sheets (CMD1) and the period's records (CMD2) --------
# K6_cmd_proc carries out the requests the history page's 作業記録をコピー writes for the run
# of the tour and for the whole period. Its documents folder lies under demo-data/, and a
# stand-in xdg-open notes which folder it was asked to open; the first sheet is copied beside
# the screenshots.
export_tour() {
  local task=$1
  [ -n "$task" ] && [ -f "$task" ] && [ -x "$BIN/K6_cmd_proc" ] || return 0
  local home=$DATA/home shim=$DATA/shim
  local folder=$home/Documents/作業記録 req=$DATA/ORVEL/TM35K6/Setting/cmd.txt
  mkdir -p "$folder" "$shim"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' "$OUT/opened.txt" > "$shim/xdg-open"
  chmod +x "$shim/xdg-open"
  rm -f "$OUT/opened.txt" "$OUT"/ng_sheet*.jpg
  # The run's start and end: the six fields after the start mark and after the end mark.
  local times
  times=$(iconv -f UTF-16 -t UTF-8 "$task" | tr '\003' '\n' | awk '
    $0 == "\004" { s = 1; n = 0; next } $0 == "\005" { s = 2; n = 0; next }
    $0 == "\002" { s = 0 } s && n < 6 { v[s, n++] = $0 }
    END { printf "%04d%02d%02d %02d%02d%02d %04d%02d%02d %02d%02d%02d\n", v[1,0], v[1,1], v[1,2],
          v[1,3], v[1,4], v[1,5], v[2,0], v[2,1], v[2,2], v[2,3], v[2,4], v[2,5] }')
  read -r sd st ed et <<<"$times"
  run_request() { # request bytes after the mark
    find "$folder" -mindepth 1 -delete
    printf '\xef\xbb\xbf%b' "$1" > "$req"
    (cd "$BIN" && HOME=$home XDG_CONFIG_HOME=$DATA/config PATH=$shim:$PATH ./K6_cmd_proc) &
    local p=$!
    for _ in $(seq 300); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill "$p" 2>/dev/null || true
    [ -f "$req" ] && echo "demo: the request was not carried out" || true
  }
  run_request "CMD1\x03$sd\x03$st\x03$ed\x03$et\x030\x03$task\x03"
  local n=0
  for sheet in "$folder"/NG画像*.jpg; do
    [ -f "$sheet" ] || continue
    n=$((n + 1))
    cp "$sheet" "$OUT/ng_sheet$( [ $n -gt 1 ] && printf '_%02d' $n).jpg"
  done
  echo "demo: CMD1 made $n NG picture sheet(s); the first is $OUT/ng_sheet.jpg"
  run_request "CMD2\x03$sd\x03000000\x03$(date +%Y%m%d)\x03235959\x03-1\x03\x03"
  echo "demo: CMD2 exported $(find "$folder" -mindepth 1 -maxdepth 1 -type d | wc -l) run folder(s)" \
    "with $(find "$folder" -name '駒*.jpg' | wc -l) NG pictures"
  echo "demo: folders opened: $(sort -u "$OUT/opened.txt" 2>/dev/null | tr '\n' ' ')"
}
export_tour "${task:-}"

# ---- The plant view over the demo line's data (its own script) ------------------------------
"$ROOT/tools/demo/plant_demo.sh" "$BIN" "$DATA/ORVEL/TM35K6" "$OUT" || echo "demo: plant view failed"
