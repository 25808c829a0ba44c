#!/usr/bin/env bash
# Runs K6_Server with simulated units for stations 1-24 on loopback. With a display it runs
# until the operator ends the program; without one it runs under a private Xvfb, saves
# screenshots to demo-out/ and ends by itself. Data live in demo-data/, never in the user's
# own data root.
set -euo pipefail
BIN=$1
shift || true
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/drive/operator.sh
. "$ROOT/tools/drive/operator.sh"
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
  k6_xvfb_start || { echo "demo: Xvfb did not start" >&2; exit 1; }
  pids+=("$K6_XVFB_PID")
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
# Headless, the metrics are those of a 1920 x 1080 desktop with a taskbar, and the program
# keeps its controls' places in the map that the clicks below go by.
export K6_CONTROL_MAP=$OUT/controls.txt
metrics=()
[ $headless = 1 ] && metrics=(--metrics 1050,1920,23 --control-map "$K6_CONTROL_MAP")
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
wid=
k6_poll 20 k6_server_window && wid=$K6_WINDOW
# One screenshot per page; controls by their identifiers: the page buttons 1187 (操作画面),
# 1188 (作業登録), 1189 (設定), 1131 (履歴).
rm -f "$OUT"/*.png "$OUT"/*.pdf
shot() { # name: the screen, once, under that name
  import -window root "$OUT/$1.png"
  echo "demo: screenshot saved to $OUT/$1.png"
}
go() { # id: to the page of that button
  if [ -n "$wid" ]; then
    k6_click "$1" || true
    sleep 1.5
  fi
}
page() { # name id
  go "$2"
  shot "$1"
}
shot operation
page settings 1189
page history 1131
go 1188 # the work page: its screenshot once its fields are filled

# The tour of a job: register it on the work page, start a run, let the units send sheets
# for a while, end the run.
click() { [ -n "$wid" ] && k6_click "$1"; sleep 0.3; }
field() { # id text
  k6_type_into "$1" "$2" 30 || true
}
# 印刷 (1215) on the history page starts K6_cmd_proc with what the page handed over; headless
# that prints into PDF, whose first page is saved as PNG.
print_from_page() { # pdf
  [ $headless = 1 ] || return 0
  rm -f "$1"
  printf '%s\n' "$1" >"$server_bin/print-to"
  click 1215 # 印刷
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
# in the strip) with its work record printed, and its details view. The table (1227) has its
# rows 26 pixels apart below the heading; row 2 is clicked.
row2=(128 $((2 * 26 + 6 + 12)))
history_tour() {
  go 1188
  field 1205 "Suzuki" # 担当者
  click 1208 # 作成する
  sleep 0.5
  xdotool key Return # 登録しますか？ はい
  sleep 1.5
  click 1210 # 検査開始
  sleep 4
  click 1210 # 検査終了
  sleep 2.5
  page history-runs 1131
  print_from_page "$OUT/history_list.pdf"
  k6_click_at 1227 "${row2[@]}" || true
  sleep 1.5
  shot history-selected
  print_from_page "$OUT/work_record.pdf"
  k6_click_at 1227 "${row2[@]}" --repeat 2 --delay 80 || true
  sleep 1.5
  shot history-details
}
if [ -n "$wid" ]; then
  field 1196 "ORVEL Printing" # 顧客名
  field 1203 "A-1234" # 受注番号
  field 1204 "Catalog 2027" # 品名
  field 1205 "Sato" # 担当者
  field 1206 "5000" # 部数
  sleep 0.5
  shot work
  click 1208 # 作成する
  sleep 0.5
  xdotool key Return # 登録しますか？ はい
  sleep 1.5
  since=$(mktemp) # files of this run are newer than this
  click 1210 # 検査開始
  sleep 6
  shot run
  click 1210 # 検査終了
  sleep 2.5
  task=$(find "$DATA/ORVEL/TM35K6/Task" -name '*.txt' -newer "$since" | head -n 1)
  ng=$(find "$DATA/ORVEL/TM35K6/Image" -name 'error_*.jpg' -newer "$since" | wc -l)
  rm -f "$since"
  echo "demo: task file ${task:-none}; $ng NG pictures saved during the run"
  history_tour
fi
# The operation history of the session: the history page with 操作履歴 chosen in the kind
# list (1211), and the day's operation log it lists.
if [ -n "$wid" ]; then
  click 1131 # 履歴
  sleep 1.5
  click 1211 # the kind list
  xdotool key Down Return
  sleep 1.5
  shot operation_history
  oplog=$(find "$DATA/ORVEL/TM35K6/Log/Master" -name 'master_log_*.txt' | sort | tail -n 1)
  entries=$([ -n "$oplog" ] && iconv -f UTF-16LE -t UTF-8 "$oplog" | grep -c $'\t' || true)
  echo "demo: operation log ${oplog:-none}, ${entries:-0} entries"
fi
if k6_server_window; then
  k6_operator_exit "$server" 9 || true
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
  [ -n "$task" ] && [ -f "$task" ] && [ -x "$BIN/K6_cmd_proc" ] && [ -x "$BIN/k6_storm_report" ] \
    || return 0
  local home=$DATA/home shim=$DATA/shim
  local folder=$home/Documents/作業記録 req=$DATA/ORVEL/TM35K6/Setting/cmd.txt
  mkdir -p "$folder" "$shim"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> "%s"\n' "$OUT/opened.txt" > "$shim/xdg-open"
  chmod +x "$shim/xdg-open"
  rm -f "$OUT/opened.txt" "$OUT"/ng_sheet*.jpg
  # The run's start and end as the programs read its task file.
  local sd='' st='' ed='' et=''
  read -r _ sd st < <("$BIN/k6_storm_report" --print-task "$task" | grep '^start ') || true
  read -r _ ed et < <("$BIN/k6_storm_report" --print-task "$task" | grep '^end ') || true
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
