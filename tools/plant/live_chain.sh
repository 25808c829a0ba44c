#!/usr/bin/env bash
# The whole chain of the live board, as in a plant: K6_Server under a private Xvfb with
# simulated units, its k6_sync sending the line's live state to a private PostgreSQL,
# k6_plantd over it, and the board in headless Chromium (tools/plant/board_page.mjs). A run is
# started through the window as an operator would; the board must show it running with its
# customer within 3 s and its counts growing, a unit that sends only NG sheets turns its
# station red and named within 3 s and its newest NG picture loads, the page catches up by
# itself after k6_plantd was restarted, and the line turns silent once K6_Server has ended.
#
#   live_chain.sh BIN [OUT]
#
# Status 0 when every check held; one line per check on stdout.
set -uo pipefail
BIN=$(cd "$1" && pwd)
OUT=${2:-$BIN/../test-output/plant-chain}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
mkdir -p "$OUT"
# shellcheck source=../drive/operator.sh
. "$ROOT/tools/drive/operator.sh"

work=$(mktemp -d /tmp/k6chain.XXXXXX)
data=$work/data/ORVEL/TM35K6
chmod 755 "$work"
pids=()
failed=0
cleanup() {
  [ -n "${node_pid:-}" ] && { echo '{"do":"quit"}' >&"${board[1]}" 2>/dev/null; wait "$node_pid" 2>/dev/null; }
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  # K6_Server's k6_sync runs on by itself; its lock names it.
  sync_pid=$(head -n 1 "$data/Setting/k6_sync.lock" 2>/dev/null || true)
  if [ -n "$sync_pid" ] && grep -q k6_sync "/proc/$sync_pid/cmdline" 2>/dev/null; then kill "$sync_pid"; fi
  bash "$ROOT/tools/plant/pg_private.sh" remove "$work/pg" >/dev/null 2>&1 || true
  k6_xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
check() { # what ok
  if [ "$2" = 1 ]; then echo "live chain: ok   $1"; else echo "live chain: FAIL $1"; failed=1; fi
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# ---- The plant database, the line and k6_plantd ---------------------------------------------
admin=$(bash "$ROOT/tools/plant/pg_private.sh" start "$work/pg") || { echo "live chain: no PostgreSQL"; exit 1; }
"$BIN/k6_sync" --init-db --conninfo "$admin" --data-root "$work/none" >/dev/null || exit 1
role=$(psql "$admin" -Atqc "SELECT k6_store.add_line('L01')") || exit 1
psql "$admin" -qc "CREATE ROLE chain_viewer LOGIN IN ROLE k6_reader" >/dev/null || exit 1
export XDG_DATA_HOME=$work/data HOME=$work/home
mkdir -p "$HOME"
mkdir -p "$data/Setting"
printf 'line = L01\nconninfo = %s user=%s\n' "$admin" "$role" >"$data/Setting/plant.conf"
# Stations 1 to 3 in the job (the selection file: "A", then a flag per station 1 to 96).
{ printf '\xff\xfe'; printf 'A111%s' "$(printf '0%.0s' $(seq 93))" | iconv -f UTF-8 -t UTF-16LE; } \
  >"$data/Setting/koma_wari_setting.txt"
silent=12
plant_port=$(free_port)
printf 'listen = 127.0.0.1:%s\nconninfo = %s user=chain_viewer\nlive_silent_seconds = %s\n' \
  "$plant_port" "$admin" "$silent" >"$work/plantd.conf"
start_plantd() {
  "$BIN/k6_plantd" --config "$work/plantd.conf" 2>>"$OUT/plantd.log" &
  plantd=$!
  pids+=("$plantd")
  k6_poll 10 bash -c "exec 3<>/dev/tcp/127.0.0.1/$plant_port" 2>/dev/null
}
start_plantd || { echo "live chain: k6_plantd does not listen"; exit 1; }

# ---- K6_Server with its units ---------------------------------------------------------------
k6_xvfb_start || { echo "live chain: no Xvfb"; exit 1; }
port=$(free_port)
# Stations 1 and 2 inspect cleanly; station 3's unit sends only NG sheets once the run starts.
"$BIN/k6_unit_sim" --server "127.0.0.1:$port" --stations 1-2 --rate 10 --ng-rate 0 >"$OUT/sim12.log" 2>&1 &
pids+=($!)
"$BIN/k6_unit_sim" --server "127.0.0.1:$port" --stations 3 --rate 10 --ng-rate 1 >"$OUT/sim3.log" 2>&1 &
pids+=($!)
export K6_CONTROL_MAP=$work/controls.txt
"$BIN/K6_Server" --sensor-net 127.0.0 --port "$port" --metrics 1050,1920,23 --control-map "$K6_CONTROL_MAP" \
  >"$OUT/server.log" 2>&1 &
server=$!
pids+=("$server")
k6_poll 30 k6_server_window || { echo "live chain: no K6_Server window"; exit 1; }

# ---- The board ------------------------------------------------------------------------------
coproc board { node "$ROOT/tools/plant/board_page.mjs" --out "$OUT" 2>>"$OUT/node.log"; }
node_pid=$board_PID
ask() { # JSON command: the answer into $answer
  echo "$1" >&"${board[1]}"
  answer=
  IFS= read -r -t 60 answer <&"${board[0]}" || answer='{"ok":false,"error":"no answer"}'
}
ok() { case "$answer" in *'"ok":true'*) echo 1 ;; *) echo 0 ;; esac; }
ask "{\"do\":\"open\",\"url\":\"http://127.0.0.1:$plant_port/\"}"
check "the page opens on the board" "$(ok)"
# The line's live state arrives before any run: the board shows the line.
ask '{"do":"tile","line":"L01","until":{"name":"L01"},"timeout":30000}'
check "the board shows the line" "$(ok)"

# The job through the window, then 検査開始.
"$HERE/start_run.sh" "$data" "Live Print" "A-777" || check "a run started through the window" 0
ask '{"do":"tile","line":"L01","until":{"state":"検査中","job":"Live Print ・ A-777"},"timeout":3000}'
check "a run started through the window shows running with its customer within 3 s ($answer)" "$(ok)"
first=$(grep -o '"sheets":"[0-9,]*"' <<<"$answer" | head -1 | tr -dc 0-9)
ask '{"do":"tile","line":"L01","until":{"alarms":"停止アラーム 駒03","cells":{"3":"red","1":"green"}},"timeout":3000}'
check "the unit sending NG turns station 3 red and named within 3 s" "$(ok)"
ask '{"do":"tile","line":"L01","until":{"state":"検査中"},"timeout":1000}'
sleep_until_more() { ask '{"do":"tile","line":"L01","until":{"state":"検査中"},"timeout":1000}'; n=$(grep -o '"sheets":"[0-9,]*"' <<<"$answer" | head -1 | tr -dc 0-9); [ "${n:-0}" -gt "${first:-0}" ]; }
k6_poll 5 sleep_until_more
check "the run's counts grow on the board" "$([ "${n:-0}" -gt "${first:-0}" ] && echo 1 || echo 0)"
ask '{"do":"thumb","line":"L01","timeout":15000}'
check "the newest NG picture loads and enlarges ($answer)" "$(ok)"
ask '{"do":"shot","name":"chain-running.png"}'

# k6_plantd restarted: the page comes back by itself and follows the run again.
kill "$plantd"; wait "$plantd" 2>/dev/null
ask '{"do":"tile","line":"L01","until":{"state":"検査中"},"timeout":1000}'
before=$(grep -o '"sheets":"[0-9,]*"' <<<"$answer" | head -1 | tr -dc 0-9)
start_plantd || check "k6_plantd starts again" 0
reconnected() { ask '{"do":"status"}'; grep -q '"connected":true,"opened":[2-9]' <<<"$answer"; }
k6_poll 20 reconnected
check "the page reconnected by itself ($answer)" "$(reconnected && echo 1 || echo 0)"
more_after_restart() { ask '{"do":"tile","line":"L01","until":{"state":"検査中"},"timeout":1000}'; n=$(grep -o '"sheets":"[0-9,]*"' <<<"$answer" | head -1 | tr -dc 0-9); [ "${n:-0}" -gt "${before:-0}" ]; }
k6_poll 10 more_after_restart
check "after k6_plantd restarted the page catches up ($before -> $n)" "$([ "${n:-0}" -gt "${before:-0}" ] && echo 1 || echo 0)"

# The run ended through the window: the board shows the line waiting; K6_Server ended as the
# operator ends it: the line goes silent (the state is written at least every 10 s while
# K6_Server runs, so a silence of live_silent_seconds means it has stopped).
k6_click 1210 # 検査終了
ask '{"do":"tile","line":"L01","until":{"state":"待機中"},"timeout":5000}'
check "the run's end shows on the board" "$(ok)"
# 閉じる (1132), once the run's end has enabled it again, and "終了しますか？" answered はい.
server_gone() {
  kill -0 "$server" 2>/dev/null || return 0
  k6_click 1132 2>/dev/null
  xdotool key Return
  ! kill -0 "$server" 2>/dev/null
}
k6_poll 30 server_gone || import -window root "$OUT/chain-exit.png"
check "K6_Server ended" "$(kill -0 "$server" 2>/dev/null && echo 0 || echo 1)"
ask "{\"do\":\"tile\",\"line\":\"L01\",\"until\":{\"silent\":true,\"state\":\"受信なし\"},\"timeout\":$(((silent + 8) * 1000))}"
check "the line turns silent after live_silent_seconds ($answer)" "$(ok)"
ask '{"do":"shot","name":"chain-silent.png"}'
exit $failed
