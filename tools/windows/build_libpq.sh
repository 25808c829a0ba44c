#!/usr/bin/env bash
# libpq 15 for Windows (x86_64-w64-mingw32), built once into the cache folder beside Qt from
# Debian's own postgresql-15 source package, for k6_sync.exe. Like Qt, the finished libpq appears
# under its final name only when it is complete: it is installed into a temporary folder that is
# renamed into place as the last step, with a completeness mark, so a build that stops half way
# leaves nothing a later run would take for complete.
#   tools/windows/build_libpq.sh            build unless complete; prints the libpq folder on
#                                           stdout and the progress on stderr
#   tools/windows/build_libpq.sh --check    exit 0 when the cache is complete, else say why on
#                                           stdout and exit 1
# Without OpenSSL: the Windows libpq speaks to the plant database unencrypted (README).
set -euo pipefail
ROOT=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
PG_MAJOR=15
CACHE=${K6_CACHE:-$HOME/.cache/k6}
PQ_DIR=$CACHE/libpq-$PG_MAJOR-mingw64
STAMP=$PQ_DIR/k6-complete
JOBS=${K6_JOBS:-$(nproc)}
TRIPLE=x86_64-w64-mingw32

say() { echo "k6 windows: libpq: $*" >&2; }
fail() { echo "k6 windows: libpq: step '$1' failed${2:+: $2}" >&2; exit 1; }

# What k6_sync.exe links and loads, and the headers libpq-fe.h includes.
PARTS=(bin/libpq.dll lib/libpq.a include/libpq-fe.h include/postgres_ext.h include/pg_config_ext.h)
missing_part() {
  local p
  for p in "${PARTS[@]}"; do
    [ -f "$PQ_DIR/$p" ] || { echo "$p"; return 0; }
  done
  return 1
}

if [ "${1:-}" = --check ]; then
  if [ ! -d "$PQ_DIR" ]; then
    echo "no libpq for Windows in $PQ_DIR"
  elif [ ! -f "$STAMP" ]; then
    echo "$PQ_DIR is not a complete build (no k6-complete)"
  elif part=$(missing_part); then
    echo "$PQ_DIR lacks $part"
  else
    exit 0
  fi
  exit 1
fi
if [ -f "$STAMP" ] && ! missing_part >/dev/null; then
  echo "$PQ_DIR"
  exit 0
fi
if [ -e "$PQ_DIR" ]; then
  # A folder under the final name that is not complete is not ours to trust.
  fail check "$PQ_DIR exists but is not a complete build; remove it"
fi

for tool in $TRIPLE-gcc-posix $TRIPLE-ar $TRIPLE-dlltool $TRIPLE-windres make perl apt-get dpkg-source; do
  command -v "$tool" >/dev/null || fail tools "$tool is missing (./k6 windows installs the Windows packages)"
done

mkdir -p "$CACHE"
# Everything of one attempt lives in a work folder that goes when the attempt ends: the
# build takes under a minute, so nothing is kept to resume.
WORK=$(mktemp -d "$CACHE/.libpq-build.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
LOG=$WORK/libpq-build.log
failed_log() { tail -n 25 "$LOG" >&2; fail "$@"; }

# 1. Debian's source package, through a private source list made from the machine's own
# package sources (its mirror, its keys): the machine's apt configuration stays as it is.
say "fetching Debian's postgresql-$PG_MAJOR source"
apt_dir=$WORK/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$WORK/src"
"$ROOT/tools/windows/apt_sources.sh" >"$apt_dir/sources.list" \
  || fail fetch "reading the machine's package sources"
[ -s "$apt_dir/sources.list" ] || fail fetch "the machine has no enabled deb entry in /etc/apt"
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::archives=$apt_dir/archives"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" update >>"$LOG" 2>&1 || failed_log fetch "apt-get update of the private source list"
(cd "$WORK/src" && apt-get "${apt_opts[@]}" source "postgresql-$PG_MAJOR") >>"$LOG" 2>&1 \
  || failed_log fetch "apt-get source postgresql-$PG_MAJOR"
dirs=("$WORK/src"/postgresql-$PG_MAJOR-*/)
SRC=${dirs[0]%/}
[ -f "$SRC/configure" ] || fail fetch "no unpacked source tree"
version=${SRC##*/postgresql-$PG_MAJOR-}

# 2. Configure for the target: what libpq needs and nothing of the server's options.
say "configuring postgresql $version for $TRIPLE"
(cd "$SRC" && ./configure --host=$TRIPLE CC=$TRIPLE-gcc-posix \
  --prefix="$PQ_DIR" --without-readline --without-zlib --without-icu --without-openssl) \
  >>"$LOG" 2>&1 || failed_log configure "see the lines above"

# 3. Build libpq (with the parts of src/common and src/port it takes in).
say "building libpq with $JOBS jobs"
make -C "$SRC/src/interfaces/libpq" -j "$JOBS" >>"$LOG" 2>&1 || failed_log build "see the lines above"

# 4. Install into a temporary folder beside the final one, then rename it into place.
say "installing"
stage=$WORK/stage
{
  make -C "$SRC/src/include" install DESTDIR="$stage" &&
    make -C "$SRC/src/interfaces/libpq" install DESTDIR="$stage"
} >>"$LOG" 2>&1 || failed_log install "see the lines above"
installed=$stage$PQ_DIR
for p in "${PARTS[@]}"; do
  [ -f "$installed/$p" ] || fail install "$p was not built"
done
echo "libpq $version (Debian postgresql-$PG_MAJOR) for $TRIPLE, without OpenSSL, built $(date -u +%FT%TZ)" \
  >"$installed/k6-complete"
mv -T "$installed" "$PQ_DIR" || fail install "renaming into $PQ_DIR"
say "complete: $PQ_DIR ($(du -sh "$PQ_DIR" | cut -f1))"
echo "$PQ_DIR"
