#!/usr/bin/env bash
# The storm: K6_Server on a private Xvfb with 24 simulated units in mixed fault modes (clean,
# garbage between frames, a part of every picture dropped, silent after a while, reconnecting
# every 3 s). One inspection run: a short warm-up at the high rate, then a realistic rate
# (120 pictures/s in all), then a high rate (1,200 pictures/s). The run is ended, a fresh unit
# must still be greeted, the program is ended, and k6_storm_report prints the table.
# Usage: run_storm.sh BIN_DIR [MINUTES]   (MINUTES may be a fraction; default 10)
# Data and logs go to $K6_STORM_OUT (default storm-out/), never to the user's own data root.
set -euo pipefail
BIN=$1
MINUTES=${2:-10}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/drive/operator.sh
. "$ROOT/tools/drive/operator.sh"
OUT=${K6_STORM_OUT:-$ROOT/storm-out}
rm -rf "$OUT"
mkdir -p "$OUT"
DATA=$OUT/data
K6=$DATA/ORVEL/TM35K6
mkdir -p "$K6/Setting"
export XDG_DATA_HOME=$DATA HOME=$OUT

# Phase lengths in seconds: warm-up 10 % (at least 6 s), the rest halved.
TOTAL=$(awk -v m="$MINUTES" 'BEGIN { printf "%d", m * 60 }')
[ "$TOTAL" -ge 30 ] || TOTAL=30
WARM=$((TOTAL / 10 < 6 ? 6 : TOTAL / 10))
REAL=$(((TOTAL - WARM) / 2))
HIGH=$((TOTAL - WARM - REAL))
REAL_RATE=5 # per station: 120 pictures/s in all
HIGH_RATE=50 # 1,200 pictures/s

# The fault modes by station.
CLEAN=1-8 GARBAGE=9-11 DROPPED=12-14 SILENT=15-18 RECONNECT=19-24
mode_args() { # mode phase_seconds
  case $1 in
    clean) ;;
    garbage) echo --garbage ;;
    dropped) echo --drop-part 3 ;;
    silent) echo --silent-after "$(($2 / 3 + 1))" ;;
    reconnect) echo --reconnect-every 3 ;;
  esac
}

# The job: stations 1-24.
{
  printf '\xff\xfe'
  printf 'A%s%s' "$(printf '1%.0s' $(seq 24))" "$(printf '0%.0s' $(seq 72))" | iconv -f ASCII -t UTF-16LE
} >"$K6/Setting/koma_wari_setting.txt"

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
note() { echo "storm: $*"; }

# A free port and a private display.
port=
for _ in $(seq 50); do
  p=$((20000 + RANDOM % 40000))
  if ! ss -ltnH "sport = :$p" 2>/dev/null | grep -q .; then port=$p; break; fi
done
[ -n "$port" ] || { note "no free port"; exit 2; }
k6_xvfb_start || { note "Xvfb did not start"; exit 2; }
pids+=("$K6_XVFB_PID")

# The metrics of a 1920 x 1080 desktop with a taskbar; the controls are clicked where the
# program's control map says they are.
export K6_CONTROL_MAP=$OUT/controls.txt
"$BIN/K6_Server" --sensor-net 127.0.0 --port "$port" --metrics 1050,1920,23 \
  --control-map "$K6_CONTROL_MAP" >"$OUT/server.log" 2>&1 &
server=$!
pids+=("$server")

k6_poll 20 k6_server_window || { note "K6_Server has no window"; exit 2; }
for _ in $(seq 100); do
  ss -ltnH "sport = :$port" | grep -q . && break
  sleep 0.1
done

# Runs the 24 units for one phase; each mode group is one simulator process.
sims=()
start_units() { # name rate seconds [extra...]
  local name=$1 rate=$2 seconds=$3 mode
  shift 3
  sims=()
  for mode in clean garbage dropped silent reconnect; do
    local stations
    case $mode in
      clean) stations=$CLEAN ;; garbage) stations=$GARBAGE ;; dropped) stations=$DROPPED ;;
      silent) stations=$SILENT ;; reconnect) stations=$RECONNECT ;;
    esac
    # shellcheck disable=SC2046
    "$BIN/k6_unit_sim" --server "127.0.0.1:$port" --stations "$stations" --source-net 127.0.0 \
      --rate "$rate" --ng-rate 0.05 --parts 4 --duration "$seconds" --seed "$RANDOM" \
      $(mode_args "$mode" "$seconds") "$@" >"$OUT/sim-$name-$mode.log" 2>&1 &
    sims+=($!)
    pids+=($!)
  done
}
wait_units() {
  local p
  for p in "${sims[@]}"; do wait "$p" || true; done
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$server/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }
# Until K6_Server has caught up with what the units sent (less than 10 % CPU for half a
# second), at most a minute: on a busy machine it may be well behind the units.
wait_server_idle() {
  local before after
  for _ in $(seq 120); do
    before=$(cpu_ticks)
    sleep 0.5
    after=$(cpu_ticks)
    [ $((after - before)) -lt 5 ] && return 0
  done
  note "K6_Server still busy after a minute"
}

# Every station connects once, so that all hold their Slots, then goes away: the run starts
# with nothing in flight and counts only what the phases below send.
start_units greet 0 3 --verbose
wait_units
note "$(grep -h -c -- '<- PG' "$OUT"/sim-greet-*.log | awk '{ n += $1 } END { print n }') of 24 units greeted"

# The job's work information, then the run (controls by their identifiers).
k6_click 1188 # 作業登録
k6_type_into 1196 "Storm" 20 # 顧客名
k6_type_into 1203 "S-1" 20 # 受注番号
k6_type_into 1204 "Storm test" 20 # 品名
k6_type_into 1205 "k6" 20 # 担当者
k6_type_into 1206 "1000" 20 # 部数
k6_click 1208 # 作成する
# 登録しますか？ はい, until the job is written.
registered() { xdotool key Return; [ -e "$K6/Task/sagyo_info_latest.log" ]; }
k6_poll 15 registered || { note "the job was not registered"; exit 2; }
k6_click 1187 # 操作画面
k6_click 1210 # 検査開始
task=
for _ in $(seq 50); do
  task=$(find "$K6/Task" -name '*.txt' -path '*/Task/[0-9]*' 2>/dev/null | head -n 1 || true)
  [ -n "$task" ] && break
  sleep 0.2
done
[ -n "$task" ] || { note "the run did not start"; exit 2; }
# The task file's head comes before the run's commands to the units; the first checkpoint
# comes once the run counts.
k6_poll 10 test -e "$task.checkpoint" || { note "the run did not start counting"; exit 2; }
note "run started; warm-up ${WARM} s, ${REAL_RATE}/s per unit ${REAL} s, ${HIGH_RATE}/s per unit ${HIGH} s"

start_units warm "$HIGH_RATE" "$WARM"
sleep $((WARM - 1))
rss_warm=$(rss_kb)
wait_units
start_units real "$REAL_RATE" "$REAL"
wait_units
start_units high "$HIGH_RATE" "$HIGH"
sleep $((HIGH - 1))
rss_end=$(rss_kb)
wait_units
wait_server_idle # what is still in the server's sockets is read before the run ends
note "RSS after warm-up ${rss_warm} kB, at the end ${rss_end} kB"

k6_click 1210 # 検査終了
ended_run() { "$BIN/k6_storm_report" --print-task "$task" | grep '^end ' >/dev/null; }
k6_poll 15 ended_run || note "the run's end is not in its task file"

# A fresh unit is still greeted.
"$BIN/k6_unit_sim" --server "127.0.0.1:$port" --stations 1 --source-net 127.0.0 --rate 0 \
  --duration 2 --verbose >"$OUT/sim-fresh.log" 2>&1 || true
fresh=no
grep -q -- '<- PG' "$OUT/sim-fresh.log" && fresh=yes

server_ended=yes
k6_operator_exit "$server" 12 || server_ended=no
note "K6_Server ended: $server_ended"

sent=()
for f in "$OUT"/sim-warm-*.log "$OUT"/sim-real-*.log "$OUT"/sim-high-*.log; do sent+=(--sent "$f"); done
rc=0
"$BIN/k6_storm_report" --data "$K6" --task "$task" "${sent[@]}" \
  --group "clean=$CLEAN" --group "garbage=$GARBAGE" --group "dropped=$DROPPED" \
  --group "silent=$SILENT" --group "reconnect=$RECONNECT" --lossy garbage \
  --rss-warm "$rss_warm" --rss-end "$rss_end" --fresh "$fresh" | tee "$OUT/report.txt" || rc=$?
[ "$server_ended" = yes ] || { note "K6_Server did not end"; rc=1; }
exit $rc
