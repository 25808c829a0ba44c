# Sourced by e2e_windows.sh: the Windows line's plant feed. A private PostgreSQL on the Linux
# side, reached by k6_sync.exe over TCP on a loopback port with scram-sha-256 and the password in
# %APPDATA%\postgresql\pgpass.conf, as on a plant's line PC; the schema and the line made by the
# Linux k6_sync as the owner; everything read back with psql on Linux. Needs wine_env.sh, DATA,
# appdata, LOG, LINUX_BIN and the check/say helpers of e2e_windows.sh.

PLANT_LINE=WL01
PLANT_ROLE=k6_line_wl01
PLANT_DB=k6_plant

# psql through the cluster's socket as its superuser (trusted there).
plant_psql() { # SQL: one value a line, fields by |
  psql -X -q -A -t -F '|' -v ON_ERROR_STOP=1 \
    "${K6_PG_SOCKET_CONNINFO/dbname=postgres/dbname=$PLANT_DB}" -c "$1"
}

# The cluster, the schema, the line with its role and password, plant.conf as a technician
# writes it on Windows (CR LF) and the password file where libpq looks for it on Windows.
plant_setup() {
  PLANT_PG=$(mktemp -d /tmp/k6pgwe2e.XXXXXX)
  k6_plant_cluster_start "$PLANT_PG" >/dev/null || return 1
  psql -X -q "$K6_PG_SOCKET_CONNINFO" -c "CREATE DATABASE $PLANT_DB" >/dev/null || return 1
  local owner=${K6_PG_SOCKET_CONNINFO/dbname=postgres/dbname=$PLANT_DB}
  "$LINUX_BIN/k6_sync" --init-db --conninfo "$owner" >"$LOG/plant_init.log" 2>&1 || return 1
  "$LINUX_BIN/k6_sync" --add-line "$PLANT_LINE" --conninfo "$owner" >>"$LOG/plant_init.log" 2>&1 || return 1
  plant_psql "ALTER ROLE $PLANT_ROLE PASSWORD '$K6_PG_PASSWORD'" >/dev/null || return 1
  printf 'line = %s\r\nconninfo = host=127.0.0.1 port=%s dbname=%s user=%s\r\n' \
    "$PLANT_LINE" "$K6_PG_PORT" "$PLANT_DB" "$PLANT_ROLE" >"$DATA/Setting/plant.conf"
  mkdir -p "$appdata/postgresql"
  printf '127.0.0.1:%s:%s:%s:%s\r\n' "$K6_PG_PORT" "$PLANT_DB" "$PLANT_ROLE" "$K6_PG_PASSWORD" \
    >"$appdata/postgresql/pgpass.conf"
}

# This month's pictures wait behind a lock held in an open transaction, so that the run's
# pictures are still a backlog in flight when the database stops.
plant_hold_pictures() {
  local month
  month=$(date +%Y-%m-01)
  plant_psql "SELECT k6_store.ensure_picture_month('$month')" >/dev/null || return 1
  PLANT_PARTITION=k6_store.picture_$(date +%Y%m)
  { printf 'BEGIN;\nLOCK TABLE %s IN SHARE MODE;\nSELECT pg_sleep(900);\n' "$PLANT_PARTITION"; } |
    psql -X -q "${K6_PG_SOCKET_CONNINFO/dbname=postgres/dbname=$PLANT_DB}" \
      >"$LOG/plant_holder.log" 2>&1 &
  PLANT_HOLDER=$!
  pids+=("$PLANT_HOLDER")
}

plant_sync_connected() {
  [ "$(plant_psql "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'k6_sync'" 2>/dev/null)" -ge 1 ] 2>/dev/null
}
plant_sync_waits() {
  [ "$(plant_psql "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'k6_sync' AND wait_event_type = 'Lock'" 2>/dev/null)" -ge 1 ] 2>/dev/null
}

# The database stopped with the batch in flight, then started again.
plant_restart() {
  PG_PRIVATE_PORT=$K6_PG_PORT PG_PRIVATE_PASSWORD=$K6_PG_PASSWORD \
    "$ROOT/tools/plant/pg_private.sh" stop "$K6_PG_DIR/pg" || return 1
  ! "$ROOT/tools/plant/pg_private.sh" status "$K6_PG_DIR/pg" || return 1
  PG_PRIVATE_PORT=$K6_PG_PORT PG_PRIVATE_PASSWORD=$K6_PG_PASSWORD \
    "$ROOT/tools/plant/pg_private.sh" start "$K6_PG_DIR/pg" >/dev/null
}

# The run's station counts as the task file holds them: "station|sheets|ng" a line, in station
# order, from the last end section's station records (U+0002 opens one, U+0003 ends a field).
plant_task_stations() {
  python3 - "$1" <<'PY'
import re, sys
t = open(sys.argv[1], 'rb').read()[2:].decode('utf-16-le')
tail = t.rsplit('\x05', 1)[1]
rows = []
for rec in tail.split('\x02')[1:]:
    f = rec.split('\x03')
    n = [int(re.match(r'\d*', x).group() or 0) for x in f[1:4]]
    rows.append(n)
for s, i, g in sorted(rows):
    print(f"{s}|{i}|{g}")
PY
}

# Every picture of the line's DataRoot as "name|sha256" and the operation log's entries, counted
# from the files.
plant_file_pictures() {
  find "$DATA/Image" -type f -name '*.jpg' -printf '%f %p\n' 2>/dev/null | LC_ALL=C sort |
    while read -r name path; do echo "$name|$(sha256sum "$path" | cut -d' ' -f1)"; done
}
plant_file_log_entries() {
  local n=0 f
  while IFS= read -r f; do
    n=$((n + $(tail -c +3 "$f" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' | grep -c .)))
  done < <(find "$DATA/Log/Master" -type f 2>/dev/null)
  echo $n
}
plant_db_pictures() {
  plant_psql "SELECT file_name || '|' || encode(sha256(jpeg), 'hex') FROM k6.picture_data WHERE line = '$PLANT_LINE' ORDER BY file_name COLLATE \"C\""
}

plant_all_arrived() { # task
  [ "$(plant_psql "SELECT count(*) FROM k6.run_summary WHERE line = '$PLANT_LINE' AND task_file = '$(basename "$1")'")" = 1 ] &&
    [ "$(plant_db_pictures)" = "$(plant_file_pictures)" ] &&
    [ "$(plant_psql "SELECT count(*) FROM k6.oplog WHERE line = '$PLANT_LINE'")" = "$(plant_file_log_entries)" ]
}

# What arrived: the run with its station counts, every picture byte for byte, every log entry,
# none twice.
plant_verify() { # task
  local task=$1
  check "the run, its pictures and its log arrived in the plant database" k6_poll 180 plant_all_arrived "$task"
  plant_task_stations "$task" >"$LOG/plant_stations_file.txt"
  plant_psql "SELECT station || '|' || sheets || '|' || ng FROM k6.run_station WHERE line = '$PLANT_LINE' ORDER BY station" \
    >"$LOG/plant_stations_db.txt"
  check "its station counts are the task file's ($(wc -l <"$LOG/plant_stations_file.txt") stations)" \
    sh -c "[ -s '$LOG/plant_stations_file.txt' ] && cmp -s '$LOG/plant_stations_file.txt' '$LOG/plant_stations_db.txt'"
  plant_file_pictures >"$LOG/plant_pictures_file.txt"
  plant_db_pictures >"$LOG/plant_pictures_db.txt"
  check "its $(wc -l <"$LOG/plant_pictures_file.txt") NG pictures are the files byte for byte" \
    sh -c "grep -q '^error_' '$LOG/plant_pictures_file.txt' && cmp -s '$LOG/plant_pictures_file.txt' '$LOG/plant_pictures_db.txt'"
  check "its $(plant_file_log_entries) log entries arrived, each once" \
    test "$(plant_psql "SELECT count(*) || '|' || count(DISTINCT (log_file, line_no)) FROM k6.oplog WHERE line = '$PLANT_LINE'")" \
    = "$(plant_file_log_entries)|$(plant_file_log_entries)"
  check "nothing twice: one version of the run, each picture once" \
    test "$(plant_psql "SELECT (SELECT count(*) FROM k6.run_versions WHERE line = '$PLANT_LINE') || '|' || (SELECT count(*) - count(DISTINCT file_name) FROM k6.picture_index WHERE line = '$PLANT_LINE')")" = "1|0"
}

# The line's live state as the plant database holds it (K6_Server.exe writes it, k6_sync.exe
# sends it on its own connection, also while the pictures wait): "customer|stations|counting"
# during a run, "none|stations|…" without one, and the row's event number.
plant_live() {
  plant_psql "SELECT coalesce(state->'run'->>'customer', 'none') || '|'
      || jsonb_array_length(state->'stations') || '|'
      || CASE WHEN (SELECT sum((s->>'sheets')::bigint) FROM jsonb_array_elements(state->'stations') s) > 0
              THEN 'counting' ELSE 'idle' END
    FROM k6.live WHERE line = '$PLANT_LINE'" 2>/dev/null
}
plant_live_event() { plant_psql "SELECT event_id FROM k6.live WHERE line = '$PLANT_LINE'" 2>/dev/null; }
plant_live_is() { [ "$(plant_live)" = "$1" ]; }
# A newer state than event number $1, without a run.
plant_live_after_run() {
  case "$(plant_live)" in "none|24|"*) ;; *) return 1 ;; esac
  [ "$(plant_live_event)" -gt "$1" ] 2>/dev/null
}

plant_cleanup() {
  wine_ taskkill /f /im k6_sync.exe >/dev/null 2>&1 || true
  [ -n "${PLANT_PG:-}" ] && k6_plant_cluster_remove
  rm -f "$appdata/postgresql/pgpass.conf"
}
