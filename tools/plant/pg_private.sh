#!/usr/bin/env bash
# A private PostgreSQL cluster for tests, benchmarks and the demo: its data, its log and its
# Unix socket live in DIR; it listens on no network address and trusts only local callers
# that can reach DIR.
#
#   pg_private.sh start DIR [name=value ...]   make the cluster when DIR has none, start it,
#                                              print its conninfo (extra settings go into
#                                              postgresql.conf when the cluster is made)
#   pg_private.sh stop DIR                     stop it (fast shutdown), keep its files
#   pg_private.sh kill DIR                     stop it at once (immediate shutdown)
#   pg_private.sh remove DIR                   stop it if it runs and delete DIR
#   pg_private.sh conninfo DIR                 print the conninfo
#   pg_private.sh status DIR                   status 0 when it runs
#
# PostgreSQL refuses to run as root: as root the cluster belongs to the "postgres" system
# user of the Debian package, otherwise to the caller. DIR's parent folders must let that
# user pass. PG_BINDIR picks the server programs (default: the newest under
# /usr/lib/postgresql). Fsync is off unless PG_PRIVATE_FSYNC=on: these clusters hold
# nothing that must survive a power cut.
#
# PG_PRIVATE_TCP=1 (with PG_PRIVATE_PORT=N, when the cluster is made) has it listen on
# 127.0.0.1:N as well, where every login gives its password (scram-sha-256); the superuser's is
# PG_PRIVATE_PASSWORD, set at every start. Only for programs that cannot reach the socket (the
# Windows build's, under Wine).
set -euo pipefail

# The commands above, from "start" to "status", are the usage text.
usage() {
  sed -n '/^#   pg_private.sh start/,/^#   pg_private.sh status/p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

[ $# -ge 2 ] || usage
cmd=$1
dir=$2
shift 2
case "$dir" in
  /*) ;;
  *) dir=$PWD/$dir ;;
esac
dir=${dir%/}

bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "pg_private: no PostgreSQL server programs (install the postgresql package)" >&2
  exit 1
fi

owner=$(id -un)
as_owner() { "$@"; }
if [ "$(id -u)" = 0 ]; then
  owner=postgres
  as_owner() { runuser -u postgres -- "$@"; }
fi

data=$dir/data
port=${PG_PRIVATE_PORT:-5432} # names the socket file only; nothing listens on a port

# libpq quoting: a value in single quotes, its quotes and backslashes escaped.
conninfo() {
  local q=${dir//\\/\\\\}
  q=${q//\'/\\\'}
  printf "host='%s' port=%s dbname=postgres user=%s\n" "$q" "$port" "$owner"
}

running() { [ -f "$data/postmaster.pid" ] && as_owner "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; }

case "$cmd" in
  start)
    # The socket path must fit into sun_path (107 bytes).
    if [ $((${#dir} + 20)) -gt 107 ]; then
      echo "pg_private: $dir is too long a path for a Unix socket" >&2
      exit 1
    fi
    mkdir -p "$dir"
    if [ "$owner" = postgres ] && [ "$(id -u)" = 0 ]; then chown postgres: "$dir"; fi
    chmod 700 "$dir"
    if [ ! -f "$data/PG_VERSION" ]; then
      as_owner "$bindir/initdb" -D "$data" -U "$owner" --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
      if [ "${PG_PRIVATE_TCP:-}" = 1 ]; then
        listen=127.0.0.1
        # First, before initdb's trust lines for the loopback addresses.
        as_owner sed -i '1i host all all 127.0.0.1/32 scram-sha-256' "$data/pg_hba.conf"
      else
        listen=
      fi
      {
        echo "listen_addresses = '$listen'"
        echo "password_encryption = scram-sha-256"
        echo "unix_socket_directories = '$dir'"
        echo "port = $port"
        echo "fsync = ${PG_PRIVATE_FSYNC:-off}"
        echo "logging_collector = off"
        # Every connection is logged, for tests that count a program's attempts.
        echo "log_connections = on"
        for setting in "$@"; do echo "$setting"; done
      } | as_owner tee -a "$data/postgresql.conf" >/dev/null
    fi
    if ! running; then
      as_owner "$bindir/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 start >/dev/null \
        || { tail -n 20 "$dir/server.log" >&2; exit 1; }
    fi
    if [ -n "${PG_PRIVATE_PASSWORD:-}" ]; then
      case "$PG_PRIVATE_PASSWORD" in
        *[!A-Za-z0-9]*) echo "pg_private: PG_PRIVATE_PASSWORD takes letters and digits only" >&2; exit 1 ;;
      esac
      # Through the socket, where the superuser needs none; the text never reaches a command line.
      printf "ALTER ROLE \"%s\" PASSWORD '%s'\n" "$owner" "$PG_PRIVATE_PASSWORD" |
        as_owner "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U "$owner" -d postgres >/dev/null \
        || { echo "pg_private: the superuser's password could not be set" >&2; exit 1; }
    fi
    conninfo
    ;;
  stop)
    if running; then as_owner "$bindir/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null; fi
    ;;
  kill)
    if running; then as_owner "$bindir/pg_ctl" -D "$data" -m immediate -w -t 60 stop >/dev/null; fi
    ;;
  remove)
    if running; then as_owner "$bindir/pg_ctl" -D "$data" -m immediate -w -t 60 stop >/dev/null; fi
    rm -rf "$dir"
    ;;
  conninfo) conninfo ;;
  status) running ;;
  *) usage ;;
esac
