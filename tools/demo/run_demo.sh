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
  # Our own Xvfb, known by the PID we started: never another user's.
  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
  pids+=("$!")
  read -r -t 10 dnum <&3
  export DISPLAY=:$dnum
fi

# Headless, K6_Server runs from a folder of its own, where the K6_cmd_proc it starts for 印刷
# stands in for the print dialog: the real K6_cmd_proc with the request and list files the
# history page wrote, printing into the PDF the tour names in print-to. The other companions
# are the built ones.
server_bin=$BIN
if [ $headless = 1 ]; then
  server_bin=$DATA/programs
  rm -rf "$server_bin"
  mkdir -p "$server_bin"
  # The server's folder is that of its own file, so it is a copy (a hard link where possible).
  ln "$BIN/K6_Server" "$server_bin/K6_Server" 2>/dev/null || cp "$BIN/K6_Server" "$server_bin/"
  for p in Spaceguard K6_help_open; do
    [ -x "$BIN/$p" ] && ln -s "$BIN/$p" "$server_bin/$p"
  done
  cat >"$server_bin/K6_cmd_proc" <<STANDIN
#!/bin/sh
# The print dialog's stand-in for the demo: prints into the PDF named in print-to.
exec env QT_QPA_PLATFORM=offscreen "$BIN/K6_cmd_proc" --pdf "\$(cat "$server_bin/print-to")" --dpi 300
STANDIN
  chmod +x "$server_bin/K6_cmd_proc"
fi

"$BIN/k6_unit_sim" --server "127.0.0.1:$PORT" --stations 1-24 --source-net 127.0.0 \
  --rate 4 --ng-rate 0.05 --verbose >"$LOG" 2>&1 &
pids+=($!)
# Headless, the metrics are those of a 1920 x 1080 desktop with a taskbar (c = 24), so the
# page buttons lie where the clicks below expect them.
metrics=()
[ $headless = 1 ] && metrics=(--metrics 1050,1920,23)
"$server_bin/K6_Server" --sensor-net 127.0.0 --port "$PORT" "${metrics[@]}" &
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
rm -f "$OUT"/*.png "$OUT"/*.pdf
shot() { # name: the screen, once, under that name
  import -window root "$OUT/$1.png"
  echo "demo: screenshot saved to $OUT/$1.png"
}
go() { # y: to the page whose button is there
  if [ -n "$wid" ]; then
    xdotool mousemove --window "$wid" 140 $(($1 + 26)) click 1
    sleep 1.5
  fi
}
page() { # name y
  go "$2"
  shot "$1"
}
shot operation
page settings 169
page history 221
go 117 # the work page: its screenshot once its fields are filled

# The tour of a job: register it on the work page, start a run, let the units send sheets
# for a while, end the run. Positions for c = 24 (b = 50, the work page at x0 = 322).
click() { [ -n "$wid" ] && xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }
field() { # y text
  click 600 "$1"
  xdotool key ctrl+a BackSpace
  xdotool type --delay 30 "$2"
}
# 印刷 on the history page (for c = 24 at x 10, y 908, 260 x 52) starts K6_cmd_proc with what
# the page handed over; headless that prints into PDF, whose first page is saved as PNG.
print_from_page() { # pdf
  [ $headless = 1 ] || return 0
  rm -f "$1"
  printf '%s\n' "$1" >"$server_bin/print-to"
  click 140 934 # 印刷
  local size=-1
  for _ in $(seq 150); do
    # Done when K6_cmd_proc has taken the request away and the file has stopped growing.
    if [ ! -e "$DATA/ORVEL/TM35K6/Setting/cmd.txt" ] && [ -s "$1" ] \
      && [ "$(stat -c %s "$1")" = "$size" ]; then break; fi
    [ -s "$1" ] && size=$(stat -c %s "$1")
    sleep 0.2
  done
  if [ -s "$1" ]; then
    echo "demo: printed to $1"
    if command -v pdftoppm >/dev/null; then
      pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$1" "${1%.pdf}"
      echo "demo: first page saved to ${1%.pdf}.png"
    fi
  else
    echo "demo: nothing printed to $1"
  fi
}
# The history tour: a second run (the operator is asked again after each run), then the
# history page with both runs and their list printed, the second run selected (its NG pictures
# in the strip) with its work record printed, and its details view. Table rows for c = 24: the
# table starts at x 322, y 94; row n (1-based) is drawn 26 pixels apart below the heading.
history_tour() {
  go 117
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
  print_from_page "$OUT/history_list.pdf"
  xdotool mousemove --window "$wid" 450 $((94 + 2 * 26 + 6 + 12)) click 1
  sleep 1.5
  shot history-selected
  print_from_page "$OUT/work_record.pdf"
  xdotool mousemove --window "$wid" 450 $((94 + 2 * 26 + 6 + 12)) click --repeat 2 --delay 80 1
  sleep 1.5
  shot history-details
}
if [ -n "$wid" ]; then
  field 248 "ORVEL Printing"
  field 333 "A-1234"
  field 418 "Catalog 2027"
  field 503 "Sato"
  field 588 "5000"
  sleep 0.5
  shot work
  click 447 718 # 作成する
  sleep 0.5
  xdotool key Return # 登録しますか？ はい
  sleep 1.5
  since=$(mktemp) # files of this run are newer than this
  click 140 351 # 検査開始
  sleep 6
  shot run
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
  shot operation_history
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
    shot spaceguard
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
