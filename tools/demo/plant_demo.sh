#!/usr/bin/env bash
# The plant view over the demo's data: a private PostgreSQL, k6_sync sending the demo line's
# runs and pictures into it, k6_plantd serving the page, and headless Chromium saving
# screenshots of it into OUT. Everything it starts it stops again.
#
#   plant_demo.sh BIN DATAROOT OUT
set -euo pipefail
BIN=$1
DATAROOT=$2
OUT=$3
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PORT=${K6_DEMO_PLANT_PORT:-18080}

for need in "$BIN/k6_sync" "$BIN/k6_plantd"; do
  [ -x "$need" ] || { echo "demo: plant view skipped ($(basename "$need") not built)"; exit 0; }
done
command -v node >/dev/null || { echo "demo: plant view skipped (no node)"; exit 0; }

# Short: the server's socket lives in it. As root the server runs as postgres, which must
# pass through.
pgdir=$(mktemp -d /tmp/k6demo-pg.XXXXXX)
chmod 711 "$pgdir"
conf=$DATAROOT/Setting/plant.conf
plantd=
cleanup() {
  if [ -n "$plantd" ]; then
    kill "$plantd" 2>/dev/null || true
    wait "$plantd" 2>/dev/null || true
  fi
  rm -f "$conf"
  "$ROOT/tools/plant/pg_private.sh" remove "$pgdir/pg" >/dev/null 2>&1 || true
  rm -rf "$pgdir"
}
trap cleanup EXIT

admin=$("$ROOT/tools/plant/pg_private.sh" start "$pgdir/pg")
psql "$admin" -qc "CREATE DATABASE k6_plant" >/dev/null
writer=${admin/dbname=postgres/dbname=k6_plant}
"$BIN/k6_sync" --init-db --conninfo "$writer" --data-root "$DATAROOT" >/dev/null
psql "$writer" -qc "CREATE ROLE plant_viewer LOGIN IN ROLE k6_reader" >/dev/null
reader=$(printf '%s' "$writer" | sed 's/user=[^ ]*/user=plant_viewer/')

# The demo line sends everything it has, once; the file goes again afterwards, so that a later
# K6_Server does not start k6_sync towards a database that is gone.
mkdir -p "$DATAROOT/Setting"
# It sends as the line's own role, which may only add its own rows.
"$BIN/k6_sync" --add-line L01 --conninfo "$writer" >/dev/null
printf 'line = L01\nconninfo = %s user=k6_line_l01\n' "$writer" > "$conf"
"$BIN/k6_sync" --once --data-root "$DATAROOT" || echo "demo: k6_sync did not send everything"
rm -f "$conf"
runs=$(psql "$reader" -Atc "SELECT count(*) FROM k6.run_summary")
pictures=$(psql "$reader" -Atc "SELECT count(*) FROM k6.picture_index")
echo "demo: plant database holds $runs run(s) and $pictures picture(s) of the demo line"

"$BIN/k6_plantd" --listen "127.0.0.1:$PORT" --conninfo "$reader" 2>"$OUT/plantd.log" &
plantd=$!
for _ in $(seq 100); do
  grep -q "serving on" "$OUT/plantd.log" 2>/dev/null && break
  kill -0 "$plantd" 2>/dev/null || { cat "$OUT/plantd.log"; exit 1; }
  sleep 0.1
done
echo "demo: plant view on http://127.0.0.1:$PORT/"
# plant-filtered.png shows the runs of today's customer "ORVEL…" (the demo's job) as the form
# filters them.
today=$(date +%F)
if node "$ROOT/tools/plant/plant_page.mjs" --url "http://127.0.0.1:$PORT/" --out "$OUT" \
    --from "$today" --to "$today" --customer ORVEL >"$OUT/plant_page.json"; then
  echo "demo: plant view screenshots saved to $OUT/plant-*.png"
else
  echo "demo: the plant view tour found problems: $(cat "$OUT/plant_page.json")"
fi
