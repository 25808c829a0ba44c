# Sourced by the Windows scripts: a private Wine prefix under the Windows build folder, the
# wrapper that runs a Windows program in it (CMake's emulator for tests and build steps), and a
# private Xvfb. Needs BUILD_WIN.
export WINEPREFIX=${K6_WINEPREFIX:-$BUILD_WIN/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko download prompts: nothing of ours needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# Noto Sans CJK (fonts-noto-cjk), for Windows programs on Qt's offscreen platform.
K6_CJK_FONT_DIR=/usr/share/fonts/opentype/noto
K6_WINE=/usr/lib/wine/wine64
[ -x "$K6_WINE" ] || K6_WINE=$(command -v wine64 || command -v wine)

# A Unix path as the Windows programs see it (Wine maps the whole file system to Z:).
k6_win_path() { printf 'Z:%s' "${1//\//\\}"; }

# The private X server, the poll and the operator's hand of every script that drives programs.
# shellcheck source=tools/drive/operator.sh
. "$(dirname "${BASH_SOURCE[0]}")/../drive/operator.sh"

# For the scripts that drive Windows programs: a Windows program run in the prefix, the Unix
# path of a Windows one, and a poll until a command succeeds, up to the given seconds.
wine_() { "$K6_WINE" "$@"; }
unix_of() { "$K6_WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
poll() { k6_poll "$@"; } # seconds command...

# Makes the prefix once and writes $BUILD_WIN/wine-run; QT_DIR's DLLs, those of the further
# folders given (libpq's) and the compiler's runtime DLLs are on its search path, so programs
# run before their DLLs are deployed.   k6_wine_prefix QT_DIR [DLL_DIR...]
k6_wine_prefix() {
  local qt=$1
  shift
  local more= d
  for d in "$@"; do more+=";$(k6_win_path "$d")"; done
  local gcc_dlls
  gcc_dlls=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
  local pthread_dlls
  pthread_dlls=$(dirname "$(readlink -f "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")
  cat >"$BUILD_WIN/wine-run.part" <<WRAP
#!/bin/sh
# Runs a Windows program of this build under Wine, in the build's private prefix.
export WINEPREFIX='$WINEPREFIX' WINEDEBUG='$WINEDEBUG' WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export WINEARCH=win64
export WINEPATH='$(k6_win_path "$qt/bin")$more;$(k6_win_path "$gcc_dlls");$(k6_win_path "$pthread_dlls")'
# Wine keeps the QT_ variables of Linux from Windows programs and gives them WINEQT_ instead.
[ -z "\${QT_QPA_PLATFORM+x}" ] || export WINEQT_QPA_PLATFORM="\$QT_QPA_PLATFORM"
# Qt's offscreen platform on Windows reads fonts from one folder only, which Wine leaves empty:
# every character would be a box, in the manual's PDF too. Noto Sans CJK stands in for the
# Japanese fonts of an operator's PC.
export WINEQT_QPA_FONTDIR='$(k6_win_path "$K6_CJK_FONT_DIR")'
# Wine has now and then ended a program at once, before it ran: no output at all, a few
# milliseconds, where a real start takes 150 ms or more. Such a start is made again, at most
# twice, and said on stderr with Wine's exit code.
tries=0
while :; do
  started=\$(date +%s%N)
  '$K6_WINE' "\$@"
  rc=\$?
  [ \$rc -ne 0 ] || exit 0
  ms=\$(( (\$(date +%s%N) - started) / 1000000 ))
  tries=\$((tries + 1))
  if [ \$ms -ge 100 ] || [ \$tries -gt 2 ]; then exit \$rc; fi
  echo "wine-run: Wine ended \$1 after \$ms ms with exit code \$rc; starting it again" >&2
done
WRAP
  chmod +x "$BUILD_WIN/wine-run.part"
  mv -f "$BUILD_WIN/wine-run.part" "$BUILD_WIN/wine-run"
  k6_wine_make_prefix
}

# Makes $WINEPREFIX once. Wine links the user's Documents, Desktop and the like to the Linux
# account's home; in our prefixes they are folders of their own, so that nothing a test or the
# end-to-end run exports lands in the account's home.
k6_wine_make_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    DISPLAY= "$K6_WINE" wineboot -i >"$WINEPREFIX.wineboot.log" 2>&1 || return 1
    "$(dirname "$K6_WINE")/wineserver" -w 2>/dev/null || wineserver -w
  fi
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then
      rm -f "$link"
      mkdir -p "$link"
    fi
  done
  [ -f "$WINEPREFIX/system.reg" ]
}

# One Wine server for a whole phase, kept until k6_wine_stop: otherwise Wine ends it a moment
# after the last program and starts it again for the next, many times over in a test run.
k6_wine_keep() {
  WINEPREFIX=$WINEPREFIX wineserver -p 2>/dev/null || true
}

k6_wine_stop() {
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
}

# Runs a command with DISPLAY on a private Xvfb, which is stopped afterwards.
k6_with_xvfb() (
  k6_xvfb_start || exit 1
  rc=0
  "$@" || rc=$?
  k6_xvfb_stop
  exit $rc
)

# A private PostgreSQL on the Linux side for the Windows programs, which cannot reach its Unix
# socket: it listens on a free loopback port as well, where every login gives its password
# (scram-sha-256), a random one kept in a password file beside it. Sets K6_PG_DIR, K6_PG_PORT,
# K6_PG_PASSWORD, K6_PG_PASSFILE (Unix path) and K6_PG_SOCKET_CONNINFO (the superuser's, through
# the socket, for psql on Linux).   k6_plant_cluster_start DIR
k6_plant_cluster_start() {
  K6_PG_DIR=$1
  mkdir -p "$K6_PG_DIR"
  # The server runs as the postgres user when this runs as root: it must pass through.
  chmod 711 "$K6_PG_DIR"
  K6_PG_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  K6_PG_PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  K6_PG_PASSFILE=$K6_PG_DIR/pgpass
  (umask 077 && echo "127.0.0.1:$K6_PG_PORT:*:*:$K6_PG_PASSWORD" >"$K6_PG_PASSFILE")
  K6_PG_SOCKET_CONNINFO=$(PG_PRIVATE_TCP=1 PG_PRIVATE_PORT=$K6_PG_PORT PG_PRIVATE_PASSWORD=$K6_PG_PASSWORD \
    "$(dirname "${BASH_SOURCE[0]}")/../plant/pg_private.sh" start "$K6_PG_DIR/pg") || return 1
  K6_PG_SUPERUSER=$(sed -n "s/.*user=\([^ ]*\).*/\1/p" <<<"$K6_PG_SOCKET_CONNINFO")
}

k6_plant_cluster_remove() {
  [ -n "${K6_PG_DIR:-}" ] || return 0
  "$(dirname "${BASH_SOURCE[0]}")/../plant/pg_private.sh" remove "$K6_PG_DIR/pg" >/dev/null 2>&1 || true
  rm -rf "$K6_PG_DIR"
}
