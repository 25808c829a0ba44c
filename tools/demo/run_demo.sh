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
